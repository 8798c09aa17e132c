#include "docstore/Utility.h"

#include "core/AppGlobals.h"
#include "docstore/DocumentNames.h"

namespace ll::docstore {

QString Utility::CreateDocumentID(const QDateTime& now) {
    if (core::DocumentIdCounter == INT16_MAX)
        return {};
    QString id = QStringLiteral("D") + now.toString(QStringLiteral("MMddHHmmss")) +
                 QStringLiteral("%1").arg(core::DocumentIdCounter, 3, 10, QLatin1Char('0'));
    ++core::DocumentIdCounter;
    return id;
}

QString Utility::CreateUnusedDocumentID(const QDateTime& now) {
    // A few fresh identifiers first: they keep the familiar form. Many taken
    // in a row means an older run used this second; fall back to "_n".
    for (int attempt = 0; attempt < 16; ++attempt) {
        QString id = CreateDocumentID(now);
        if (id.isEmpty())
            return {};
        if (!DocumentNameTaken(id))
            return id;
    }
    QString id = CreateDocumentID(now);
    if (id.isEmpty())
        return {};
    for (int i = 1; i <= 1000; ++i) {
        QString candidate = id + u'_' + QString::number(i);
        if (!DocumentNameTaken(candidate))
            return candidate;
    }
    return {};
}

Utility& SharedUtility() {
    return core::SharedHelper<Utility, -1>::Get();
}

} // namespace ll::docstore
