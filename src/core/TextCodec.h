#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

namespace ll::core {

// Text files written by this system are UTF-8. Files carried over from the
// original Windows installation are in the Chinese ANSI code page (GBK, a
// subset of GB18030). Decodes as UTF-8 when the bytes are valid UTF-8 (a
// leading byte-order mark is dropped), otherwise as GB18030.
QString DecodeLocalText(const QByteArray& bytes);

// Whether `encoding` names the Chinese ANSI code page (GB2312, GBK, GB18030,
// CP936), which GB18030 decodes.
bool IsChineseCodePage(const QString& encoding);

// The text in the named encoding (UTF-8 for an empty name). Fails, rather
// than writing a substitute, when a character has no form in it or the
// encoding is unknown.
Expected<QByteArray> EncodeText(const QString& text, const QString& encoding);

} // namespace ll::core
