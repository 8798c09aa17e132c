#pragma once

#include <QByteArray>
#include <QString>

namespace ll::core {

// Real sidecars and scanner configurations nest a handful of levels. Qt's DOM
// parser takes time quadratic in the nesting depth (a 700 KB file nested
// 100,000 deep takes minutes), so deeper files are refused before it sees
// them.
inline constexpr int kMaxXmlDepth = 256;

// One linear pass over the XML. Empty text when no element lies deeper than
// maxDepth; else "elements nested deeper than N (line L, column C)". A file
// that is not well-formed passes here: the DOM parser then names its fault.
QString XmlNestingFault(const QString& text, int maxDepth = kMaxXmlDepth);
QString XmlNestingFault(const QByteArray& bytes, int maxDepth = kMaxXmlDepth);

} // namespace ll::core
