/*
 * Converts between stored bytes and QString, trying encodings from strictest to loosest when
 * reading and refusing loss when writing.
 */
#include "core/TextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace ll::core {

QString DecodeLocalText(const QByteArray& bytes) {
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(data.sliced(3));

    // Stateless makes a multi-byte sequence cut off at the end count as an error; otherwise it
    // would be held back for a next call and the GB18030 fallback missed.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(data);
    if (!utf8.hasError())
        return text;

    QStringDecoder gb("GB18030");
    if (gb.isValid())
        return gb(data);
    // Reached only when Qt has no GB18030 converter; Latin-1 maps every byte to a character, so
    // this cannot fail.
    return QString::fromLatin1(data);
}

bool IsChineseCodePage(const QString& encoding) {
    const QString e = encoding.trimmed().toLower();
    return e == u"gb2312" || e == u"gbk" || e == u"gb18030" || e == u"cp936" || e == u"x-gbk";
}

Expected<QByteArray> EncodeText(const QString& text, const QString& encoding) {
    const QString name =
        encoding.trimmed().isEmpty() ? QStringLiteral("UTF-8") : encoding.trimmed();
    QStringEncoder encoder(name.toLatin1().constData(), QStringEncoder::Flag::Stateless);
    if (!encoder.isValid())
        return Fail(FailKind::Unsupported, QStringLiteral("unknown encoding ") + name);
    QByteArray bytes = encoder(text);
    // The error flag is set only by the conversion above, so it must be tested after it.
    if (encoder.hasError())
        return Fail(FailKind::Unsupported,
                    QStringLiteral("the text has characters that %1 cannot hold").arg(name));
    return bytes;
}

} // namespace ll::core
