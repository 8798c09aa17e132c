#pragma once

#include <QDomDocument>
#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <functional>

namespace ll::test {

// ScannerConfig.xml as Qt's DOM parser reads it: an outside reader checks
// what the configuration model writes. A file that declares the Chinese
// code page is decoded as GB18030. A null document when it does not parse.
inline QDomDocument ReadConfigDom(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    static const QRegularExpression declared(
        QStringLiteral(R"(^<\?xml[^>]*encoding=["'](gb2312|gbk|gb18030)["'])"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = QString::fromUtf8(bytes);
    if (declared.match(QString::fromLatin1(bytes.left(100))).hasMatch()) {
        QStringDecoder gb("GB18030");
        text = gb(bytes);
    }
    QDomDocument document;
    if (!document.setContent(text))
        return {};
    return document;
}

// The first element on a path of names ("Setting/Scanners/Scanner/Pixel"),
// depth first in document order; null when there is none.
inline QDomElement DomElement(const QDomNode& from, const QString& path) {
    const QStringList parts = path.split(u'/');
    std::function<QDomElement(const QDomNode&, int)> walk = [&](const QDomNode& node, int depth) {
        for (QDomElement child = node.firstChildElement(parts[depth]); !child.isNull();
             child = child.nextSiblingElement(parts[depth])) {
            if (depth + 1 == parts.size())
                return child;
            if (QDomElement found = walk(child, depth + 1); !found.isNull())
                return found;
        }
        return QDomElement();
    };
    return walk(from, 0);
}

// That element's text; "<absent>" when there is none.
inline QString DomText(const QDomNode& from, const QString& path) {
    const QDomElement e = DomElement(from, path);
    return e.isNull() ? QStringLiteral("<absent>") : e.text();
}

} // namespace ll::test
