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

PagePtr PageHelper::GetPageObject(const QDomElement& objPageNode) const {
    static const QString names[] = {QStringLiteral("No"), QStringLiteral("IsBlankPage"),
                                    QStringLiteral("BarcodeValue"), QStringLiteral("RemarkValue")};
    for (const QString& name : names) {
        if (!objPageNode.hasAttribute(name)) {
            core::WriteLog("PageHelper-GetPageObject-missing attribute " + name, core::AppTitle);
            return nullptr;
        }
    }
    const QString blankText = objPageNode.attribute(names[1]);
    std::optional<bool> blank = ParseBoolText(blankText);
    if (!blank) {
        core::WriteLog("PageHelper-GetPageObject-IsBlankPage is not a boolean: " + blankText,
                       core::AppTitle);
        return nullptr;
    }
    auto page = std::make_shared<Page>();
    page->PageNo = objPageNode.attribute(names[0]);
    page->IsBlankPage = *blank;
    page->BarcodeValue = objPageNode.attribute(names[2]);
    page->RemarkValue = objPageNode.attribute(names[3]);
    return page;
}

PageHelper& SharedPageHelper() {
    return core::SharedHelper<PageHelper, 1>::Get();
}

} // namespace ll::docstore
