/*
 * Streams through the XML counting open elements and stops at the first one too deep, without
 * building a tree.
 */
#include "core/XmlDepth.h"

#include <QXmlStreamReader>

namespace ll::core {
namespace {

QString NestingFault(QXmlStreamReader& reader, int maxDepth) {
    int depth = 0;
    // atEnd() also turns true on a parse error, so malformed XML ends the loop and yields the
    // empty text.
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            // With maxDepth 2, <a><b><c> fails at c (depth 3), while <a><b/><b/></a> passes
            // because each end tag lowers the count again.
            if (++depth > maxDepth)
                return QStringLiteral("elements nested deeper than %1 (line %2, column %3)")
                    .arg(maxDepth)
                    .arg(reader.lineNumber())
                    .arg(reader.columnNumber());
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return {};
}

} // namespace

QString XmlNestingFault(const QString& text, int maxDepth) {
    QXmlStreamReader reader(text);
    return NestingFault(reader, maxDepth);
}

QString XmlNestingFault(const QByteArray& bytes, int maxDepth) {
    QXmlStreamReader reader(bytes);
    return NestingFault(reader, maxDepth);
}

} // namespace ll::core
