#pragma once

#include <QByteArray>
#include <QString>

namespace ll::core {

// Text files written by this system are UTF-8. Files carried over from the
// original Windows installation are in the Chinese ANSI code page (GBK, a
// subset of GB18030). Decodes as UTF-8 when the bytes are valid UTF-8 (a
// leading byte-order mark is dropped), otherwise as GB18030.
QString DecodeLocalText(const QByteArray& bytes);

} // namespace ll::core
