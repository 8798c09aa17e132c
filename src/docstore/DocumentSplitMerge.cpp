/*
 * Cuts one document of a batch into several and joins several into one. A split first groups page
 * records into Document objects in memory, with the pages still numbered as in the source;
 * WriteSplitDocuments then turns these into image files and sidecars. A merge goes from an
 * argument check through a list of (document, page) pairs to WriteMerged. Both writers take the
 * batch lock, stage their output in a BatchPublish, put departing sources into the recycle area
 * and publish last, so leaving early leaves the batch as it was. SplitDocumentFile and
 * MergeDocuments already hold that lock when the writers take it again, so they rely on
 * LockBatchFolder granting it to its holder.
 */
#include "docstore/DocumentSplitMerge.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/BatchRecovery.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentOps.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "docstore/Sidecar.h"
#include "docstore/Utility.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>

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

// Order is kept. Empty documents arise when separator pages are removed and two of them are
// adjacent, or one stands at the start or end of the source.
void DropEmpty(DocumentList& docs) {
    std::erase_if(docs, [](const Document& d) { return d.PageCount() == 0; });
}

// The name itself when neither the batch nor an earlier document of this
// result has it, else the first free name_k (k = 2 .. 1000); empty text when
// none is free.
QString UniqueName(const core::BatchContext& batch, const QString& name,
                   const QSet<QString>& taken) {
    // Both tests are needed: documents named earlier in the same split are not in the batch yet,
    // so DocumentNameTaken alone would not see them.
    auto isFree = [&](const QString& n) {
        return !taken.contains(n) && !DocumentNameTaken(batch, n);
    };
    if (isFree(name))
        return name;
    // The plain name counts as the first, so numbering starts at 2. With X in the batch and X_2
    // given earlier in this result, the answer is X_3.
    for (int k = 2; k <= 1000; ++k) {
        QString candidate = name + u'_' + QString::number(k);
        if (isFree(candidate))
            return candidate;
    }
    return {};
}

// True when `file` lies directly in the batch's folder.
bool InBatch(const core::BatchContext& batch, const QString& file) {
    // absolutePath() is the folder holding the file, so a file in a subfolder of the batch does
    // not match. Both sides are made absolute and cleaned, because a trailing slash or a ".."
    // would otherwise make equal folders compare as different.
    return batch.IsOpen() && QDir::cleanPath(QFileInfo(file).absolutePath()) ==
                                 QDir::cleanPath(QFileInfo(batch.Path()).absoluteFilePath());
}

// Nothing here reserves the ID with a file. WriteSplitDocuments therefore still refuses two new
// documents of one name.
QString NewId(const core::BatchContext& batch) {
    return SharedUtility().CreateUnusedDocumentID(batch);
}

// Counts in the image file, not in the sidecar, and opens it on each call. Callers treat zero or
// less as unreadable.
int PageCountOf(const core::BatchContext& batch, const QString& id) {
    return imaging::TiffPageCount(batch.DocumentImagePath(id));
}

// The documents a split or merge removes, kept in the batch's recycle area
// before the publish that removes them. An entry whose document is still in
// the batch when this goes (the change failed, or that removal did) is
// withdrawn: the document was never lost.
class RecycledSources {
public:
    RecycledSources(const QString& folder, RecycleReason why) : area_(folder), why_(why) {}
    // A copy would withdraw the same entries again from its own destructor.
    RecycledSources(const RecycledSources&) = delete;
    RecycledSources& operator=(const RecycledSources&) = delete;
    // Tests each image at the moment of destruction, so the object has to outlive the call to
    // Publish. Destroyed earlier, it would find the sources still in place and withdraw entries
    // that are about to be needed. The result of Forget is dropped because a destructor has no way
    // to report it.
    ~RecycledSources() {
        for (const auto& [image, entry] : kept_)
            if (core::FileExist(image))
                static_cast<void>(area_.Forget(entry));
    }

    // An entry is remembered only once it exists. After a failure the caller just returns, and the
    // destructor withdraws the entries made before it.
    bool Keep(const QString& image) {
        QString entry;
        if (!area_.AddDocument(image, why_, &entry))
            return false;
        kept_.emplace_back(image, entry);
        return true;
    }

private:
    RecycleArea area_;
    RecycleReason why_;
    std::vector<std::pair<QString, QString>> kept_; // image, entry
};

// Checks shared by both merges; on success fills the target path.
bool CheckMergeArguments(const core::BatchContext& batch, const QString& newId,
                         const QStringList& sources, QString* target) {
    const QString prefix = QStringLiteral("DocumentHelper-MergeDocument-");
    // Returns without a log line, unlike the refusals below.
    if (newId.isEmpty() || sources.size() < 2)
        return false;
    if (!IsSafeDocumentName(newId)) {
        Log(prefix + "not a usable document name: " + newId);
        return false;
    }
    if (sources.contains(newId) || DocumentNameTaken(batch, newId)) {
        Log(prefix + "a document of that name exists already: " + newId);
        return false;
    }
    // Summed as int so the total itself cannot wrap at 16 bits: two documents of 20000 pages give
    // 40000 and are refused below.
    int total = 0;
    for (const QString& id : sources) {
        // The name is checked before a path is built from it; an unusable name counts as zero
        // pages and ends in the same refusal as an unreadable file.
        const int pages = IsSafeDocumentName(id) ? PageCountOf(batch, id) : 0;
        if (pages <= 0) {
            Log(prefix + "cannot read the document " + id);
            return false;
        }
        total += pages;
    }
    // Page numbers are 16-bit: the merged document could not hold them all.
    if (total > Document::kMaxPages) {
        Log(prefix + QString("the documents hold %1 pages, more than 32767").arg(total));
        return false;
    }
    *target = batch.DocumentImagePath(newId);
    return true;
}

// One page of a merge: the source document and its page.
struct MergedPage {
    QString id;
    int page = 1;
};

// Writes the pages as the new document, with the source pages' records as
// its sidecar, checks that every page arrived, and publishes it together
// with the removal of `removed` (documents of the batch). On failure nothing
// changes.
bool WriteMerged(const core::BatchContext& batch, const QString& newId, const QString& target,
                 const std::vector<MergedPage>& merged, const QStringList& removed = {}) {
    const QString prefix = QStringLiteral("DocumentHelper-MergeDocument-");
    // Held until return, so the records read below, the staged files and the removals all refer to
    // one state of the batch.
    core::Result busy;
    const auto lock = LockBatchFolder(batch.Path(), &busy);
    if (!lock) {
        Log(prefix + busy.detail());
        return false;
    }
    // Page records by document ID, so each sidecar is read once. An odd-even merge alternates
    // between two documents, so remembering just the last one read would reread on nearly every
    // page.
    std::map<QString, std::vector<PagePtr>> records;
    std::vector<imaging::TiffPageRef> pages;
    Document doc;
    doc.DocumentID = newId;
    for (const MergedPage& part : merged) {
        // `added` is true at the first page of a document and false afterwards, when its records
        // are already in the map.
        auto [it, added] = records.try_emplace(part.id);
        if (added) {
            const std::optional<Document> source =
                ReadDocumentRecords(batch.DocumentImagePath(part.id));
            if (!source) {
                Log(prefix + "cannot read the page records of " + part.id);
                return false;
            }
            it->second = source->Pages();
        }
        const auto& list = it->second;
        // The record is copied because its number changes below and the cached one must stay as
        // read. An image may hold more pages than its sidecar has records: page 4 of a document
        // with three records gets an empty Page instead of an index past the end.
        auto record = part.page >= 1 && part.page <= int(list.size())
                          ? std::make_shared<Page>(*list[std::size_t(part.page - 1)])
                          : std::make_shared<Page>();
        // Renumbers by position in the merged document: after a source of three pages, page 1 of
        // the next one becomes "4". Keeping the old numbers would repeat them, and AddPage refuses
        // a page listed twice.
        record->PageNo = QString::number(doc.PageCount() + 1);
        doc.AddPage(std::move(record), -1);
        // Grows in step with `doc`, so record n describes page n of the new image.
        pages.push_back({batch.DocumentImagePath(part.id), part.page});
    }
    BatchPublish publish(batch.Path());
    // Stage gives a temporary path that stands in for `target` until Publish; an empty one means
    // none could be made, which becomes a failed status here.
    const QString image = publish.Stage(target);
    const core::Result status = image.isEmpty() ? core::Fail(core::FailKind::WriteFailed,
                                                             "no temporary file beside " + target)
                                                : imaging::ComposeTiffFile(image, pages);
    core::Result saved;
    // A good status from ComposeTiffFile is not taken as enough: the pages are counted again in
    // the staged file, since the sources may be removed on the strength of it.
    if (status && imaging::TiffPageCount(image) == int(pages.size())) {
        // The records describe the pages as written here (a page may have
        // been brought to our layout on the way).
        FingerprintRecords(image, doc);
        // Comes after FingerprintRecords because the sidecar is written from `doc`, which has to
        // carry the new fingerprints by then.
        const QString sidecar = publish.Stage(SidecarFileFor(target));
        saved = sidecar.isEmpty() ? core::Result::Fail({}, "no temporary file beside " + target)
                                  : WriteSidecarFile(sidecar, doc);
        // Declared in the scope that contains Publish, so its destructor sees the outcome: entries
        // of sources that left are kept, entries of sources still present are withdrawn.
        RecycledSources recycled(batch.Path(), RecycleReason::Merge);
        // A first loop of its own: no removal is registered until all the sources have been kept.
        // If the second of three cannot be kept, the entry of the first is withdrawn on return.
        for (const QString& id : removed)
            if (saved && !recycled.Keep(batch.DocumentImagePath(id))) {
                Log(prefix + id + " could not be kept in the recycle area; nothing was merged");
                return false;
            }
        if (saved) {
            // The sidecar's "new" and "bak" companions go too, otherwise they would stay behind
            // for a document that is gone.
            for (const QString& id : removed) {
                const QString sidecarOf = batch.SidecarPath(id);
                for (const QString& path :
                     {sidecarOf, sidecarOf + "new", sidecarOf + "bak", batch.DocumentImagePath(id)})
                    publish.RemoveOnPublish(path);
            }
            // Publish can fail after the new document has arrived, when a removal fails.
            // CheckMergeArguments refused a name already in use, so a file at `target` now comes
            // from this publish and the merge counts as done; MergeDocuments looks for sources
            // left behind.
            if (core::Result done = publish.Publish(); !done) {
                Log(prefix + done.detail());
                return core::FileExist(target);
            }
            return true;
        }
    }
    // Three causes share this exit. A failed status is the compose step; a good status with
    // `saved` still at its initial success means the page count did not match; a failed `saved` is
    // the sidecar.
    Log(prefix + (!status ? status.text()
                  : saved.ok()
                      ? QString("the new file does not hold all %1 pages").arg(pages.size())
                      : "the page records were not written: " + saved.text()));
    return false;
}

// The pages of a merge in order: all of each document, or odd-even.
std::vector<MergedPage> MergeOrder(const core::BatchContext& batch, const QStringList& sources,
                                   bool oddEven, bool backReversed) {
    std::vector<MergedPage> pages;
    if (!oddEven) {
        // The count is taken once per document in the loop's initialiser, not at each page, since
        // it opens the image file. An unreadable document adds no pages.
        for (const QString& id : sources)
            for (int p = 1, n = PageCountOf(batch, id); p <= n; ++p)
                pages.push_back({id, p});
        return pages;
    }
    // Needs at least two sources, which CheckMergeArguments has made sure of.
    const QString& oddId = sources[0];
    const QString& evenId = sources[1];
    const int odd = PageCountOf(batch, oddId);
    const int even = PageCountOf(batch, evenId);
    // Runs to the longer side, so leftovers follow at the end. Three odd and two even pages give
    // o1, e1, o2, e2, o3, or reversed o1, e2, o2, e1, o3. Two odd and three even pages reversed
    // give o1, e3, o2, e2, e1.
    for (int i = 1; i <= std::max(odd, even); ++i) {
        if (i <= odd)
            pages.push_back({oddId, i});
        if (i <= even)
            pages.push_back({evenId, backReversed ? even - i + 1 : i});
    }
    return pages;
}

} // namespace

std::optional<DocumentList> SplitDocumentForBlankPage(const core::BatchContext& batch,
                                                      const Document* objDoc,
                                                      bool bRemoveBlankPage) {
    if (!objDoc || objDoc->PageCount() == 0)
        return std::nullopt;
    DocumentList result;
    // A document is opened before the loop so that pages ahead of the first blank have somewhere
    // to go. When page 1 is blank this one stays empty and is dropped.
    result.push_back(NewDocument(NewId(batch)));
    for (const PagePtr& page : objDoc->Pages()) {
        // With page 2 of three blank, the result is [1] and [3] when blanks are removed, else [1]
        // and [2,3].
        if (page->IsBlankPage) {
            result.push_back(NewDocument(NewId(batch)));
            if (bRemoveBlankPage)
                continue;
        }
        // Adds the source's own record, not a copy, and its page number remains that of the
        // source.
        result.back().AddPage(page, -1);
    }
    // A document of nothing but blank pages, with removal on, leaves an empty list rather than no
    // value; SplitDocumentFile refuses both.
    DropEmpty(result);
    return result;
}

std::optional<DocumentList> SplitDocumentForPageNums(const core::BatchContext& batch,
                                                     const Document* objDoc,
                                                     std::int16_t iPageNums) {
    if (!objDoc || objDoc->PageCount() == 0)
        return std::nullopt;
    DocumentList result;
    int count = 0;
    for (const PagePtr& page : objDoc->Pages()) {
        // Seven pages by three give 3, 3 and 1. When a later page is tested `count` is at least 1,
        // so a limit of zero or less never matches and one document takes all the pages. A
        // document is opened only for a page at hand, so none is empty.
        if (result.empty() || count == iPageNums) {
            result.push_back(NewDocument(NewId(batch)));
            count = 0;
        }
        result.back().AddPage(page, -1);
        ++count;
    }
    return result;
}

std::optional<DocumentList> SplitDocumentForBarcodePage(const core::BatchContext& batch,
                                                        const Document* objDoc,
                                                        bool bRemoveBarcodePage,
                                                        bool bNameForBarcodeValue,
                                                        const QRegularExpression& only) {
    if (!objDoc || objDoc->PageCount() == 0)
        return std::nullopt;
    // An expression that does not compile is treated like an empty one: every barcode then starts
    // a document.
    const bool filtered = !only.pattern().isEmpty() && only.isValid();
    DocumentList result;
    for (const PagePtr& page : objDoc->Pages()) {
        if (!page->BarcodeValue.isEmpty() &&
            (!filtered || only.match(page->BarcodeValue).hasMatch())) {
            // An empty name means either that naming by barcode is off or that SafeNameFromBarcode
            // gave nothing to use; both fall back to a new ID.
            QString name =
                bNameForBarcodeValue ? SafeNameFromBarcode(page->BarcodeValue) : QString();
            result.push_back(NewDocument(name.isEmpty() ? NewId(batch) : name));
            if (bRemoveBarcodePage)
                continue;
        } else if (result.empty()) {
            result.push_back(NewDocument(QStringLiteral("NoBarcode") + NewId(batch)));
        }
        result.back().AddPage(page, -1);
    }
    // Must precede the naming, so that dropped documents use up no name. With removal on and two
    // adjacent pages of barcode X, the first document is empty and goes, and the second is called
    // X, not X_2.
    DropEmpty(result);

    // Names taken from barcodes repeat and may name documents of the batch.
    QSet<QString> taken;
    for (Document& doc : result) {
        doc.DocumentID = UniqueName(batch, doc.DocumentID, taken);
        taken.insert(doc.DocumentID);
    }
    return result;
}

std::optional<DocumentList> ParseManualSplitItems(const QStringList& items) {
    // The first group is greedy and the second admits no brackets, so the last pair holds the
    // pages: "a(1)(2,3)" is the name "a(1)" with pages 2 and 3.
    static const QRegularExpression form(QStringLiteral("^(.*)\\(([^()]*)\\)$"));
    DocumentList result;
    for (const QString& item : items) {
        auto match = form.match(item.trimmed());
        if (!match.hasMatch() || match.captured(1).trimmed().isEmpty()) {
            Log("DocumentHelper-ParseManualSplitItems-not an item: " + item);
            return std::nullopt;
        }
        Document doc = NewDocument(match.captured(1).trimmed());
        // Numbers stay text and are not checked here. "a()" gives one page with an empty number,
        // which CheckManualSplitItems refuses later.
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

bool WriteSplitDocuments(const core::BatchContext& batch, const QString& sSourceFile,
                         DocumentList& docs, const core::Progress& progress, bool removeSource) {
    // The wording holds because each use comes before Publish, when only staged files exist. It
    // must not be used after that call.
    const auto fail = [&](const QString& why) {
        Log("DocumentHelper-WriteSplitDocuments-" + why + ", nothing was written");
        return false;
    };
    // The new documents go into the batch, and with `removeSource` the
    // source's files leave it by name: the source must be one of its own.
    if (removeSource && !InBatch(batch, sSourceFile))
        return fail(sSourceFile + " is no document of " + batch.Path());
    core::Result busy;
    const auto lock = LockBatchFolder(batch.Path(), &busy);
    if (!lock)
        return fail(busy.detail());
    BatchPublish publish(batch.Path());
    QSet<QString> names;
    int pagesTotal = 0;
    // Progress is shared out by pages, not documents: documents of three and one pages take 0 to
    // 0.75 and 0.75 to 1. The tests for zero below avoid a division by zero when no document has
    // pages.
    for (const Document& doc : docs)
        pagesTotal += doc.PageCount();
    int pagesDone = 0;
    for (Document& doc : docs) {
        const double from = pagesTotal ? double(pagesDone) / pagesTotal : 0;
        pagesDone += doc.PageCount();
        const double to = pagesTotal ? double(pagesDone) / pagesTotal : 1;
        if (progress.Cancelled())
            return fail("cancelled before " + doc.DocumentID);
        // Published together, a second document of one name would replace
        // the first.
        if (names.contains(doc.DocumentID))
            return fail("two new documents are named " + doc.DocumentID);
        names.insert(doc.DocumentID);
        if (!IsSafeDocumentName(doc.DocumentID))
            return fail("not a usable document name: " + doc.DocumentID);
        // The image is written to the staged path, while the document's real path is used just to
        // derive it and to name it in the message.
        const QString image = publish.Stage(batch.DocumentFilePath(&doc));
        const core::Result written =
            image.isEmpty() ? core::Fail(core::FailKind::WriteFailed,
                                         "no temporary file beside " + batch.DocumentFilePath(&doc))
                            : CreateDocumentImageForDocument(batch, sSourceFile, &doc,
                                                             progress.Span(from, to), image);
        if (!written)
            return fail("cannot write " + doc.DocumentID + ": " + written.text());
        // The pages keep their records: blank marks, barcode values, remarks,
        // with the fingerprints of the pages as written here.
        FingerprintRecords(image, doc);
        const QString sidecar = publish.Stage(batch.DocumentSidecarPath(&doc));
        if (sidecar.isEmpty() || !WriteSidecarFile(sidecar, doc))
            return fail("cannot write the page records of " + doc.DocumentID);
        progress.Report(to);
    }
    // Needed before docs.back() below, and it keeps an empty split from removing the source with
    // nothing to replace it.
    if (docs.empty())
        return false;
    // Has to live across Publish, as in WriteMerged. Without `removeSource` it holds no entries
    // and its destructor does nothing.
    RecycledSources recycled(batch.Path(), RecycleReason::Split);
    if (removeSource && !recycled.Keep(sSourceFile))
        return fail(sSourceFile + " could not be kept in the recycle area");
    if (removeSource) {
        const QString sidecar = SidecarFileFor(sSourceFile);
        for (const QString& path : {sidecar, sidecar + "new", sidecar + "bak", sSourceFile})
            publish.RemoveOnPublish(path);
    }
    // The last document stands for the whole set, since all of them arrive in the one publish.
    if (core::Result done = publish.Publish(); !done) {
        Log("DocumentHelper-WriteSplitDocuments-" + done.detail());
        // Only a removal of the source can fail once the journal is written:
        // the new documents are in place.
        return QFileInfo::exists(batch.DocumentFilePath(&docs.back()));
    }
    return true;
}

QString CheckManualSplitItems(const core::BatchContext& batch, const QStringList& items,
                              int sourcePages) {
    QStringList names;
    for (const QString& item : items) {
        // Items are parsed one at a time so that the message can quote the one that is malformed.
        const auto parsed = ParseManualSplitItems({item});
        if (!parsed || parsed->size() != 1)
            return kManualItemUnreadableText.arg(item);
        const Document& doc = parsed->front();
        for (const PagePtr& page : doc.Pages()) {
            bool whole = false;
            // `whole` is false for text such as "2x" or an empty number. For a source of 8 pages,
            // 8 passes while 0 and 9 are refused.
            const int no = page->PageNo.toInt(&whole);
            if (!whole || no < 1 || no > sourcePages)
                return kManualPageNotInSourceText.arg(doc.DocumentID, page->PageNo)
                    .arg(sourcePages);
        }
        names << doc.DocumentID;
    }
    // The names go in together, after every item has passed, so a malformed item or a bad page is
    // reported before a name problem.
    return CheckNewDocumentNames(names, &batch);
}

std::vector<int> UnlistedManualSplitPages(const QStringList& items, int sourcePages) {
    // One slot more than there are pages, so that a page number is its own index and slot 0 goes
    // unused. The max keeps a negative count from becoming a huge size.
    std::vector<bool> listed(std::size_t(std::max(sourcePages, 0)) + 1, false);
    // If any item fails to parse, nothing is marked and every page comes back as unlisted. With
    // five pages and the item "a(1,3)" the answer is 2, 4, 5.
    if (const auto parsed = ParseManualSplitItems(items))
        for (const Document& doc : *parsed)
            for (const PagePtr& page : doc.Pages()) {
                bool whole = false;
                const int no = page->PageNo.toInt(&whole);
                if (whole && no >= 1 && no <= sourcePages)
                    listed[std::size_t(no)] = true;
            }
    std::vector<int> unlisted;
    for (int no = 1; no <= sourcePages; ++no)
        if (!listed[std::size_t(no)])
            unlisted.push_back(no);
    return unlisted;
}

QString PageListText(const std::vector<int>& pages) {
    QStringList parts;
    for (std::size_t i = 0; i < pages.size();) {
        std::size_t j = i;
        // Stretches j to the end of a run of consecutive numbers. For {2,4,5,6}, i = 0 gives "2",
        // then i = 1 runs to j = 3 and gives "4-6". This relies on ascending input; an empty list
        // gives empty text.
        while (j + 1 < pages.size() && pages[j + 1] == pages[j] + 1)
            ++j;
        parts << (j == i ? QString::number(pages[i])
                         : QStringLiteral("%1-%2").arg(pages[i]).arg(pages[j]));
        i = j + 1;
    }
    return parts.join(u',');
}

QString SplitRunningText(SplitType type) {
    switch (type) {
    case SplitType::BlankPage:
        return QStringLiteral("使用空白页分割图像文档...");
    case SplitType::PageCount:
        return QStringLiteral("使用固定页分割图像文档...");
    case SplitType::Barcode:
        return QStringLiteral("使用条形码分割图像文档...");
    // Leaves the switch for the return below it, which also serves a value outside the
    // enumeration, so every path returns a text.
    case SplitType::Manual:
        break;
    }
    return QStringLiteral("使用手动设置分割图像文档...");
}

QString UnreadPagesText(const std::vector<int>& pages) {
    QStringList numbers;
    for (int page : pages)
        numbers << QString::number(page);
    return QStringLiteral("以下页无法读取，未作分析：") + numbers.join(QStringLiteral(", "));
}

SplitOutcome SplitDocumentFile(const core::BatchContext& batch, const QString& imagePath,
                               const SplitRequest& request, const core::Progress& progress) {
    SplitOutcome outcome;
    // `message` is for the operator and `detail` for the log. The outcome is returned as it
    // stands, including any unread pages already collected.
    const auto fail = [&](const QString& message, const QString& detail) {
        Log("DocumentHelper-SplitDocumentFile-" + detail);
        outcome.Result = core::Result::Fail(message, detail);
        return outcome;
    };
    // The new documents go into the batch and the source may leave it: a
    // document of another folder is refused before anything is read.
    if (!InBatch(batch, imagePath))
        return fail(kSplitFailedText, imagePath + " is no document of " + batch.Path());
    // Nobody edits the source while it is read and cut.
    core::Result busy;
    // Held until return, so the page numbers found by the analysis still fit the file when
    // WriteSplitDocuments reads it.
    const auto lock = LockBatchFolder(batch.Path(), &busy);
    if (!lock)
        return fail(busy.message(), busy.detail());
    progress.Report(0.01, kSplitAnalysingText);
    const auto session = DocumentSession::Open(imagePath);
    if (!session)
        return fail(kSplitFailedText, "cannot open " + imagePath + ": " + session.text());
    // A split by page count or by hand leaves both flags false and so asks for neither analysis.
    const bool blank = request.Type == SplitType::BlankPage;
    const bool barcode = request.Type == SplitType::Barcode;
    const std::optional<Document> source =
        session->AnalysedRecords(blank, barcode, progress.Span(0.01, 0.7), &outcome.UnreadPages);
    if (!source)
        return fail(kSplitFailedText, "cannot analyse the pages of " + imagePath);

    progress.Report(0.71, SplitRunningText(request.Type));
    std::optional<DocumentList> docs;
    switch (request.Type) {
    case SplitType::BlankPage:
        docs = SplitDocumentForBlankPage(batch, &*source, request.RemoveBlankPage);
        break;
    case SplitType::PageCount:
        docs = SplitDocumentForPageNums(batch, &*source, request.PagesEach);
        break;
    case SplitType::Barcode:
        docs = SplitDocumentForBarcodePage(batch, &*source, request.RemoveBarcodePage,
                                           request.NameForBarcodeValue,
                                           QRegularExpression(request.BarcodePattern));
        break;
    case SplitType::Manual: {
        // Checked again here: the batch may have changed since the page.
        const QString problem =
            CheckManualSplitItems(batch, request.ManualItems, source->PageCount());
        if (!problem.isEmpty())
            return fail(problem, "manual items refused: " + problem);
        // Comes after the check above because an item that does not parse would make every page
        // appear unlisted.
        const std::vector<int> unlisted =
            UnlistedManualSplitPages(request.ManualItems, source->PageCount());
        if (!unlisted.empty() && !request.DropUnlistedPages)
            return fail(kManualUnlistedRefusedText.arg(PageListText(unlisted)),
                        "pages " + PageListText(unlisted) + " are in no manual item");
        // Dereferenced below without a test: CheckManualSplitItems has already parsed each of
        // these items.
        const std::optional<DocumentList> items = ParseManualSplitItems(request.ManualItems);
        docs.emplace();
        // A parsed item carries just page numbers, so each is replaced by the source's record for
        // that page. GetPage is dereferenced on the strength of the range check above. Copies are
        // made because a page may stand in two items, as 2 does in "a(1,2)" and "b(2,3)", and each
        // new document needs its own record.
        for (const Document& item : *items) {
            Document doc = NewDocument(item.DocumentID);
            for (const PagePtr& wanted : item.Pages())
                doc.AddPage(
                    std::make_shared<Page>(*source->GetPage(std::int16_t(wanted->PageNo.toInt()))),
                    -1);
            docs->push_back(std::move(doc));
        }
        break;
    }
    }
    // Also stops a split in which every page was a removed separator, before anything is written.
    if (!docs || docs->empty())
        return fail(kSplitFailedText, "the split gives no documents for " + imagePath);

    progress.Report(0.8, kSplitSavingText);
    if (!WriteSplitDocuments(batch, imagePath, *docs, progress.Span(0.8, 1.0),
                             request.RemoveSource))
        return fail(kSplitFailedText, "the new documents of " + imagePath + " were not written");
    // Filled only after the writing succeeded, so a failed outcome names no new documents. The
    // Result is left at its initial success.
    for (const Document& doc : *docs)
        outcome.NewDocumentIDs << doc.DocumentID;
    return outcome;
}

bool MergeDocument(const core::BatchContext& batch, const QString& sNewDocumentID,
                   const QStringList& aryMergedDoc) {
    QString target;
    if (!CheckMergeArguments(batch, sNewDocumentID, aryMergedDoc, &target))
        return false;
    // No documents are passed for removal, so the sources stay and nothing goes to the recycle
    // area.
    return WriteMerged(batch, sNewDocumentID, target,
                       MergeOrder(batch, aryMergedDoc, false, false));
}

bool MergeDocumentFor奇偶排序(const core::BatchContext& batch, const QString& sNewDocumentID,
                              const QStringList& aryMergedDoc, bool MergeDirectionForBack) {
    QString target;
    if (!CheckMergeArguments(batch, sNewDocumentID, aryMergedDoc, &target))
        return false;
    // As in MergeDocument the sources stay; the difference lies in the page order.
    return WriteMerged(batch, sNewDocumentID, target,
                       MergeOrder(batch, aryMergedDoc, true, MergeDirectionForBack));
}

core::Result MergeDocuments(const core::BatchContext& batch, const QString& sNewDocumentID,
                            const QStringList& aryMergedDoc, bool oddEven,
                            bool MergeDirectionForBack, const core::Progress& progress) {
    // The sources stay as they are read until they leave with the merge.
    core::Result busy;
    // Taken before the pages are counted, so counting, ordering, writing and removal work on the
    // same files. WriteMerged takes it again inside.
    const auto lock = LockBatchFolder(batch.Path(), &busy);
    if (!lock)
        return busy;
    // Asked first because it yields a text for the operator; CheckMergeArguments would refuse a
    // taken name too, but just with false and a log line.
    const QString problem = CheckNewDocumentNames({sNewDocumentID}, &batch);
    if (!problem.isEmpty())
        return core::Result::Fail(problem, "merge refused: " + problem);
    progress.Report(0.01, kMergeRunningText);
    int sourcePages = 0;
    for (const QString& id : aryMergedDoc)
        sourcePages += PageCountOf(batch, id);
    QString target;
    // Exactly two for odd-even: MergeOrder reads the first two sources and would leave a third
    // out.
    if ((oddEven && aryMergedDoc.size() != 2) ||
        !CheckMergeArguments(batch, sNewDocumentID, aryMergedDoc, &target))
        return core::Result::Fail(kMergeFailedText, "the merge into " + sNewDocumentID + " failed");
    // A merged document that lacks pages of its sources must not cost them:
    // WriteMerged publishes it (and removes them) only when it holds them all.
    const std::vector<MergedPage> order =
        MergeOrder(batch, aryMergedDoc, oddEven, MergeDirectionForBack);
    // The images are counted once above and again in MergeOrder. A source that could not be read
    // the second time makes the order shorter, and the merge stops before anything is staged.
    if (int(order.size()) != sourcePages)
        return core::Result::Fail(kMergeFailedText,
                                  QString("the sources of %1 hold %2 pages, %3 were read")
                                      .arg(sNewDocumentID)
                                      .arg(sourcePages)
                                      .arg(order.size()));
    progress.Report(0.8, kMergeRemovingText);
    // Passing the sources as `removed` is what makes them leave in the same publish that brings
    // the new document.
    if (!WriteMerged(batch, sNewDocumentID, target, order, aryMergedDoc))
        return core::Result::Fail(kMergeFailedText, "the merge into " + sNewDocumentID + " failed");
    QStringList kept;
    // WriteMerged also returns true when the new document arrived but a removal failed, so the
    // sources are looked for here. A failure with kMergeSourcesKeptText thus leaves the merged
    // document in place, beside the sources listed in the detail.
    for (const QString& id : aryMergedDoc)
        if (core::FileExist(batch.DocumentImagePath(id)))
            kept << id;
    if (!kept.isEmpty())
        return core::Result::Fail(kMergeSourcesKeptText, "cannot delete the merged sources " +
                                                             kept.join(QStringLiteral(", ")));
    progress.Report(1.0);
    return core::Result::Ok();
}

} // namespace ll::docstore
