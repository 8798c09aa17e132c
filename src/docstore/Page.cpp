#include "docstore/Page.h"

#include "core/AppGlobals.h"
#include "core/Log.h"

#include <QDomDocument>

namespace ll::docstore {

QDomElement Page::PageNode() const {
    QDomDocument scratch;
    QDomElement node = scratch.createElement(QStringLiteral("Page"));
    node.setAttribute(QStringLiteral("No"), PageNo);
    node.setAttribute(QStringLiteral("IsBlankPage"), BoolText(IsBlankPage));
    node.setAttribute(QStringLiteral("BarcodeValue"), BarcodeValue);
    node.setAttribute(QStringLiteral("RemarkValue"), RemarkValue);
    if (!Fingerprint.isEmpty())
        node.setAttribute(QStringLiteral("Fingerprint"), Fingerprint);
    scratch.appendChild(node);
    return node;
}

QString BoolText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

std::optional<bool> ParseBoolText(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    qsizetype i = (t.startsWith(u'+') || t.startsWith(u'-')) ? 1 : 0;
    if (i == t.size())
        return std::nullopt;
    bool nonZero = false;
    for (; i < t.size(); ++i) {
        const QChar c = t[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        nonZero = nonZero || c != u'0';
    }
    return nonZero;
}

namespace {

// A page from its four attributes and its fingerprint, as `attribute` finds
// them (nothing for a missing one).
PagePtr PageFromAttributes(const std::function<std::optional<QString>(const QString&)>& attribute) {
    static const QString names[] = {QStringLiteral("No"), QStringLiteral("IsBlankPage"),
                                    QStringLiteral("BarcodeValue"), QStringLiteral("RemarkValue")};
    std::optional<QString> values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = attribute(names[i]);
        if (!values[i]) {
            core::WriteLog("PageHelper-GetPageObject-missing attribute " + names[i],
                           core::AppTitle);
            return nullptr;
        }
    }
    std::optional<bool> blank = ParseBoolText(*values[1]);
    if (!blank) {
        core::WriteLog("PageHelper-GetPageObject-IsBlankPage is not a boolean: " + *values[1],
                       core::AppTitle);
        return nullptr;
    }
    auto page = std::make_shared<Page>();
    page->PageNo = *values[0];
    page->IsBlankPage = *blank;
    page->BarcodeValue = *values[2];
    page->RemarkValue = *values[3];
    page->Fingerprint = attribute(QStringLiteral("Fingerprint")).value_or(QString());
    return page;
}

} // namespace

PagePtr PageHelper::GetPageObject(const QDomElement& objPageNode) const {
    return PageFromAttributes([&](const QString& name) -> std::optional<QString> {
        if (!objPageNode.hasAttribute(name))
            return std::nullopt;
        return objPageNode.attribute(name);
    });
}

PagePtr PageHelper::GetPageObject(const QXmlStreamAttributes& attributes) const {
    return PageFromAttributes([&](const QString& name) -> std::optional<QString> {
        if (!attributes.hasAttribute(name))
            return std::nullopt;
        return attributes.value(name).toString();
    });
}

PageHelper& SharedPageHelper() {
    return core::SharedHelper<PageHelper, 1>::Get();
}

} // namespace ll::docstore
