#include "docstore/Utility.h"

#include "core/AppGlobals.h"
#include "docstore/DocumentNames.h"

namespace ll::docstore {

QString Utility::CreateDocumentID(const core::BatchContext& batch, const QDateTime& now) {
    const std::optional<std::int16_t> suffix = batch.Ids().Take();
    if (!suffix)
        return {};
    return QStringLiteral("D") + now.toString(QStringLiteral("MMddHHmmss")) +
           QStringLiteral("%1").arg(*suffix, 3, 10, QLatin1Char('0'));
}

QString Utility::CreateUnusedDocumentID(const core::BatchContext& batch, const QDateTime& now) {
    // A few fresh identifiers first: they keep the familiar form. Many taken
    // in a row means an older run used this second; fall back to "_n".
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString id = CreateDocumentID(batch, now);
        if (id.isEmpty())
            return {};
        if (!DocumentNameTaken(batch, id))
            return id;
    }
    QString id = CreateDocumentID(batch, now);
    if (id.isEmpty())
        return {};
    for (int i = 1; i <= 1000; ++i) {
        QString candidate = id + u'_' + QString::number(i);
        if (!DocumentNameTaken(batch, candidate))
            return candidate;
    }
    return {};
}

Utility& SharedUtility() {
    return core::SharedHelper<Utility, -1>::Get();
}

} // namespace ll::docstore
