#include "core/TextCodec.h"

#include <QStringDecoder>

namespace ll::core {

QString DecodeLocalText(const QByteArray& bytes) {
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.sliced(3));

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;

    QStringDecoder gb("GB18030");
    if (gb.isValid())
        return gb(data);
    return QString::fromLatin1(data);
}

} // namespace ll::core
