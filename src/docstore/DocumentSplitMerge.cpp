#include "docstore/DocumentSplitMerge.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentOps.h"
#include "docstore/Utility.h"
#include "imaging/TiffFile.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace ll::docstore {
namespace {

void Log(const QString& message) {
    core::WriteLog(message, core::AppTitle);
}

Document NewDocument(const QString& id) {
    Document doc;
    doc.DocumentID = id;
    return doc;
}

void DropEmpty(DocumentList& docs) {
    std::erase_if(docs, [](const Document& d) { return d.PageCount() == 0; });
}

// A barcode value as a document name: characters that may not stand in a
// file name become "_", and leading dots and blanks go, so the name stays a
// plain file inside the batch folder.
QString SafeNameFromBarcode(const QString& value) {
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString name;
    for (QChar c : value.trimmed())
        name += (refused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F) ? u'_' : c;
    while (!name.isEmpty() && (name.front() == u'.' || name.front() == u' '))
        name.remove(0, 1);
    return name.trimmed();
}

// The name itself when neither the batch nor an earlier document of this
// result has it, else the first free name_k (k = 2 .. 1000); empty text when
// none is free.
QString UniqueName(const QString& name, const QSet<QString>& taken) {
    auto isFree = [&](const QString& n) { return !taken.contains(n) && !DocumentNameTaken(n); };
    if (isFree(name))
        return name;
    for (int k = 2; k <= 1000; ++k) {
        QString candidate = name + u'_' + QString::number(k);
        if (isFree(candidate))
            return candidate;
    }
    return {};
}

QString NewId() {
    return SharedUtility().CreateUnusedDocumentID();
}

int PageCountOf(const QString& id) {
    return imaging::TiffPageCount(core::DocumentImagePath(id));
}

// Checks shared by both merges; on success fills the target path.
bool CheckMergeArguments(const QString& newId, const QStringList& sources, QString* target) {
    const QString prefix = QStringLiteral("DocumentHelper-MergeDocument-");
    if (newId.isEmpty() || sources.size() < 2)
        return false;
    if (!IsSafeDocumentName(newId)) {
        Log(prefix + "not a usable document name: " + newId);
        return false;
    }
    if (sources.contains(newId) || DocumentNameTaken(newId)) {
        Log(prefix + "a document of that name exists already: " + newId);
        return false;
    }
    for (const QString& id : sources) {
        if (!IsSafeDocumentName(id) || PageCountOf(id) <= 0) {
            Log(prefix + "cannot read the document " + id);
            return false;
        }
    }
    *target = core::BatchFilePath(newId, QStringLiteral("tif"));
    return true;
}

// Writes the pages as the new document and checks that every one arrived.
bool WriteMerged(const QString& target, const std::vector<imaging::TiffPageRef>& pages) {
    imaging::ImagingStatus status = imaging::ComposeTiffFile(target, pages);
    if (status && imaging::TiffPageCount(target) == int(pages.size()))
        return true;
    Log(QStringLiteral("DocumentHelper-MergeDocument-") +
        (status ? QString("the new file does not hold all %1 pages").arg(pages.size())
                : status.description));
    core::FileDelete(target);
    return false;
}

} // namespace

std::optional<DocumentList> SplitDocumentForBlankPage(const Document* objDoc,
                                                      bool bRemoveBlankPage) {
    if (!objDoc || objDoc->PageCount() == 0)
        return std::nullopt;
    DocumentList result;
    result.push_back(NewDocument(NewId()));
    for (const PagePtr& page : objDoc->Pages()) {
        if (page->IsBlankPage) {
            result.push_back(NewDocument(NewId()));
            if (bRemoveBlankPage)
                continue;
        }
        result.back().AddPage(page, -1);
    }
    DropEmpty(result);
    return result;
}

std::optional<DocumentList> SplitDocumentForPageNums(const Document* objDoc,
                                                     std::int16_t iPageNums) {
    if (!objDoc || objDoc->PageCount() == 0)
        return std::nullopt;
    DocumentList result;
    int count = 0;
    for (const PagePtr& page : objDoc->Pages()) {
        if (result.empty() || count == iPageNums) {
            result.push_back(NewDocument(NewId()));
            count = 0;
        }
        result.back().AddPage(page, -1);
        ++count;
    }
    return result;
}

std::optional<DocumentList> SplitDocumentForBarcodePage(const Document* objDoc,
                                                        bool bRemoveBarcodePage,
                                                        bool bNameForBarcodeValue) {
    if (!objDoc || objDoc->PageCount() == 0)
        return std::nullopt;
    DocumentList result;
    for (const PagePtr& page : objDoc->Pages()) {
        if (!page->BarcodeValue.isEmpty()) {
            QString name =
                bNameForBarcodeValue ? SafeNameFromBarcode(page->BarcodeValue) : QString();
            result.push_back(NewDocument(name.isEmpty() ? NewId() : name));
            if (bRemoveBarcodePage)
                continue;
        } else if (result.empty()) {
            result.push_back(NewDocument(QStringLiteral("NoBarcode") + NewId()));
        }
        result.back().AddPage(page, -1);
    }
    DropEmpty(result);

    // Names taken from barcodes repeat and may name documents of the batch.
    QSet<QString> taken;
    for (Document& doc : result) {
        doc.DocumentID = UniqueName(doc.DocumentID, taken);
        taken.insert(doc.DocumentID);
    }
    return result;
}

std::optional<DocumentList> ParseManualSplitItems(const QStringList& items) {
    static const QRegularExpression form(QStringLiteral("^(.*)\\(([^()]*)\\)$"));
    DocumentList result;
    for (const QString& item : items) {
        auto match = form.match(item.trimmed());
        if (!match.hasMatch() || match.captured(1).trimmed().isEmpty()) {
            Log("DocumentHelper-ParseManualSplitItems-not an item: " + item);
            return std::nullopt;
        }
        Document doc = NewDocument(match.captured(1).trimmed());
        for (const QString& number : match.captured(2).split(u',')) {
            auto page = std::make_shared<Page>();
            page->PageNo = number.trimmed();
            if (!doc.AddPage(page, -1))
                return std::nullopt; // a page listed twice; AddPage has logged it
        }
        result.push_back(std::move(doc));
    }
    return result;
}

bool WriteSplitDocuments(const QString& sSourceFile, DocumentList& docs) {
    QStringList written;
    for (Document& doc : docs) {
        if (!CreateDocumentImageForDocument(sSourceFile, &doc)) {
            for (const QString& id : written)
                DeleteDocumentEx(id);
            Log("DocumentHelper-WriteSplitDocuments-cannot write " + doc.DocumentID +
                ", the split was undone");
            return false;
        }
        written << doc.DocumentID;
    }
    return !docs.empty();
}

bool MergeDocument(const QString& sNewDocumentID, const QStringList& aryMergedDoc) {
    QString target;
    if (!CheckMergeArguments(sNewDocumentID, aryMergedDoc, &target))
        return false;
    std::vector<imaging::TiffPageRef> pages;
    for (const QString& id : aryMergedDoc) {
        const QString file = core::DocumentImagePath(id);
        for (int p = 1, n = imaging::TiffPageCount(file); p <= n; ++p)
            pages.push_back({file, p});
    }
    return WriteMerged(target, pages);
}

bool MergeDocumentFor奇偶排序(const QString& sNewDocumentID, const QStringList& aryMergedDoc,
                              bool MergeDirectionForBack) {
    QString target;
    if (!CheckMergeArguments(sNewDocumentID, aryMergedDoc, &target))
        return false;
    const QString oddFile = core::DocumentImagePath(aryMergedDoc[0]);
    const QString evenFile = core::DocumentImagePath(aryMergedDoc[1]);
    const int odd = imaging::TiffPageCount(oddFile);
    const int even = imaging::TiffPageCount(evenFile);

    std::vector<imaging::TiffPageRef> pages;
    for (int i = 1; i <= std::max(odd, even); ++i) {
        if (i <= odd)
            pages.push_back({oddFile, i});
        if (i <= even)
            pages.push_back({evenFile, MergeDirectionForBack ? even - i + 1 : i});
    }
    return WriteMerged(target, pages);
}

} // namespace ll::docstore
