#pragma once

#include "imaging/OcrText.h"

#include <QDomElement>
#include <QString>
#include <QXmlStreamAttributes>
#include <functional>
#include <memory>
#include <optional>

namespace ll::docstore {

// One page record of a document. Documents share Page objects (a split hands
// the very records of its source to the new documents), so they live in
// shared_ptr.
class Page {
public:
    QString PageNo;
    bool IsBlankPage = false;
    QString BarcodeValue;
    QString RemarkValue;
    // The words recognised on the page; null when it was never recognised.
    // Shared and immutable: records are copied freely and a dense page holds
    // thousands of words.
    std::shared_ptr<const imaging::OcrPageText> Text;
    // Identifies the stored page the record was made for (its
    // StoredPageKey: a digest of its stored data, size, depth and coding),
    // so that the record can follow its page when another program changed
    // the image; empty when not known (an older sidecar). Kept by
    // DocumentSession.
    QString Fingerprint;

    // A new "Page" element with the attributes No, IsBlankPage, BarcodeValue
    // and RemarkValue, and Fingerprint when known (no text), owned by a
    // scratch document of its own; import it into the target document before
    // appending.
    QDomElement PageNode() const;
};

using PagePtr = std::shared_ptr<Page>;

inline const QString kRemarkBlankPage = QStringLiteral("空白页");
inline const QString kRemarkDeletePage = QStringLiteral("删除页");

// The text written for a blank flag.
QString BoolText(bool value);

// "True"/"False" in any letter case, or a decimal integer (0 is false, any
// other value true); nothing for anything else.
std::optional<bool> ParseBoolText(const QString& text);

// Turns sidecar "Page" elements into page records. Stateless; one shared
// instance (SharedPageHelper) serves the process.
class PageHelper {
public:
    // A new page from the element's attributes, or null (logged) when one
    // of the four is missing or IsBlankPage does not convert; Fingerprint is
    // optional. Child elements (the recognised text) are not read here.
    PagePtr GetPageObject(const QDomElement& objPageNode) const;
    // The same from the attributes of a "Page" element a stream reader
    // stands at.
    PagePtr GetPageObject(const QXmlStreamAttributes& attributes) const;
};

// The process-wide page helper; CloseGlobalVariable releases it.
PageHelper& SharedPageHelper();

} // namespace ll::docstore
