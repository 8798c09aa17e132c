#pragma once

#include "core/Progress.h"
#include "core/Result.h"
#include "docstore/Document.h"
#include "docstore/DocumentOps.h"

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ll::imaging {
class Image;
struct TiffPageRef;
} // namespace ll::imaging

namespace ll::docstore {

inline const QString kDocumentChangedText =
    QStringLiteral("文档已被其他程序修改，已重新读取，请重新操作!");

// The marks an operator can set on a page.
enum class PageMark { None = 0, Blank = 1, Delete = 2, Barcode = 3 };

// The one way a document changes: the image file and its page records
// (the ".tif.db" sidecar beside it) together. Every edit changes the file
// and the records and saves the sidecar before it returns, so the records
// on disk always describe the pages on disk.
//
// Crash safety: an edit that rewrites the image file first writes the new
// records to a journal beside the sidecar ("<sidecar>new") together with a
// stamp of the image file as it was. Then the image file is rewritten
// (through a temporary file and a rename), then the sidecar (the same way),
// then the journal goes. Opening a document that still has a journal
// finishes or forgets the interrupted edit: when the image file was replaced
// and holds the journal's page count, the journal's records become the
// sidecar; otherwise the file is as it was and the journal is dropped. Either
// way the temporary files the edit left go too. A page appended in place (a
// scan) needs no journal: records missing at the end are made afresh, which
// is what the append would have written. Marks only touch the sidecar, which
// is replaced in one rename. The records a completed edit puts in place get
// the fingerprints of the pages at their positions (see below).
//
// Records and pages: every record carries the fingerprint of its stored page
// (Page::Fingerprint), and the sidecar the FileStamp of the image as our last
// write left it (Document::ImageStamp). Opening a document whose image still
// has that stamp and page count takes the records as they are (no page is
// read). Otherwise another program may have changed the image, and the
// records follow their pages by fingerprint: each page takes the record of
// its fingerprint (pages alike take records alike in order), pages without
// one get fresh records, records without a page go. A record never lands on
// a page it was not made for, so neither do its marks. Records of an older
// sidecar (no fingerprints) are kept by position when the page count is the
// same, and when the file holds more pages unless the recognised text of a
// page (its key) shows that the pages moved; when it holds fewer pages, or
// the pages moved, only records whose recognised text names their page
// follow it and the other pages get fresh records. Either way the records
// are saved with their fingerprints at once.
//
// Not thread-safe; one session per document at a time. Other holders call
// Reload after a session elsewhere changed the document.
//
// Between programs: opening and every edit hold the document's lock (and
// its batch folder's, shared; see LockDocument), waiting briefly for
// another program's edit to end and failing with kBatchBusyText or
// kDocumentBusyText otherwise. An edit of a document another program
// changed since this session read it is refused with kDocumentChangedText
// (its positions would name the wrong pages); the session reads it again.
class DocumentSession {
public:
    // The document whose image is `imagePath`. Finishes an interrupted edit,
    // and rebuilds records that do not match the file (see "Records and
    // pages" above). Fails when the file does not exist (NotFound) or holds
    // no readable page, or is held by another program (Busy).
    static core::Expected<DocumentSession> Open(const QString& imagePath);

    // A session for a document whose image file does not exist yet (a scan
    // in progress); its first appended page creates the file. Fails when the
    // file exists already.
    static core::Expected<DocumentSession> CreateNew(const QString& imagePath);

    const QString& ImagePath() const { return imagePath_; }
    const QString& SidecarPath() const { return sidecarPath_; }
    const QString& DocumentID() const { return record_.DocumentID; }
    // The page records; position i describes page i of the file.
    const Document& Record() const { return record_; }
    std::int16_t PageCount() const { return record_.PageCount(); }
    // A copy of the record at a position (1-based); nothing out of range.
    std::optional<Page> PageRecord(std::int16_t position) const;

    // Reads the file and its records again (another holder changed them).
    core::Result Reload();
    // True when another program changed the image or the sidecar since this
    // session read or wrote them.
    bool ChangedElsewhere() const { return CurrentStamp() != stamp_; }

    // Inserts the first page of `sourceFile` (every page with `allPages`) so
    // that it becomes page `before`; PageCount() + 1 appends. The new pages
    // get fresh records; the marks of the others move with their pages.
    core::Result InsertPages(const QString& sourceFile, std::int16_t before, bool allPages);
    core::Result AppendPages(const QString& sourceFile, bool allPages);
    // Every page of `sourceFile` from page `before` on, each with the record
    // at its index in `records` (marks and recognised text; a page past the
    // end of `records` gets a fresh one): pages coming back from the recycle
    // area. Fingerprints are taken from the pages as they land.
    core::Result InsertRecordedPages(const QString& sourceFile, std::int16_t before,
                                     std::vector<Page> records);
    // A page in memory (a scanned page) as the new last page or as page
    // `before`; the file is created when it does not exist yet.
    core::Result AppendImage(const imaging::Image& page);
    core::Result InsertImage(const imaging::Image& page, std::int16_t before);

    // Removes a page; the only page of a document is never removed. The page
    // goes to the recycle area of the document's folder first (see
    // RecycleArea); when it cannot, nothing is deleted.
    core::Result DeletePage(std::int16_t position);

    // Removes every marked page (a remark and no barcode value) in one
    // rewrite, each into the recycle area first, as DeletePage. A document
    // keeps at least its first page: when every page is marked, page 1
    // stays and `keptFirstPage` says so.
    struct MarkedDeletion {
        int deleted = 0;
        bool keptFirstPage = false;
    };
    core::Result DeleteMarkedPages(MarkedDeletion* outcome = nullptr);

    // Moves page `from` in front of the page now at `before` (PageCount() + 1:
    // to the end). The moved page lands at `before` when moving towards the
    // front and at `before` - 1 when moving towards the back.
    core::Result MovePage(std::int16_t from, std::int16_t before);

    // Turns every page by `angle` degrees (positive counter-clockwise). A
    // cancelled turn leaves the document as it was.
    core::Result RotateAll(double angle, const core::Progress& progress = {});

    // Writes `image` in place of the page at `position`. A JPEG, BMP or GIF
    // document (one page) is saved over in its own format.
    core::Result ReplacePage(std::int16_t position, const imaging::Image& image);

    // Puts the pages of `resultFile` in place of the whole image (an editor's
    // result). `origins` has one entry per page of the result: the position
    // (1-based) of the page it was made from, whose record (marks included)
    // it takes, or 0 for a new page with a fresh record. Nothing changes when
    // the result does not hold exactly that many pages. The result file is
    // copied in, never moved: it is still there for another try whatever
    // happens.
    core::Result ReplaceAllPages(const QString& resultFile, const std::vector<int>& origins);

    // Puts the document in a state it had before: the listed pages (pages of
    // this document's file or of other TIFFs, copied as they are stored, never
    // decoded) with `records`, one per page, marks and fingerprints as given.
    // Only the records are saved when the pages are this file's own, in
    // order. Nothing changes when a page cannot be read.
    core::Result RestoreState(const std::vector<imaging::TiffPageRef>& pages,
                              std::vector<Page> records);

    // Sets (on) or clears a mark on the page at `position`. A blank mark sets
    // the blank flag and the remark "空白页"; a delete mark the remark
    // "删除页"; a barcode mark the barcode value (clearing empties it).
    core::Result SetMark(std::int16_t position, PageMark mark, bool on,
                         const QString& barcodeValue = {});

    // Stores the recognised text of pages (positions 1-based; null clears
    // a page's text) in the records alone: the image file is not touched.
    // Refused as a whole when a position is out of range.
    core::Result
    SetPageTexts(const std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>>& texts);

    // A copy of the records with a fresh analysis of the pages laid over
    // them: a page found blank, or carrying a readable barcode, gets that;
    // marks the analysis does not find stay as the operator set them. The
    // session and its files are not changed. The numbers of pages that could
    // not be read for the analysis go to `failedPages` (their records stay as
    // stored).
    std::optional<Document> AnalysedRecords(bool blank, bool barcode,
                                            const core::Progress& progress = {},
                                            std::vector<int>* failedPages = nullptr) const;

private:
    DocumentSession() = default;

    core::Result Load();
    // Applies a file edit and the records it leads to, as described above.
    template <class FileEdit>
    core::Result Commit(std::vector<Page> pages, bool journal, const QString& what,
                        FileEdit&& edit);
    // Saves the records of the image as it is now (its stamp taken before
    // any page is read, or `imageStamp`): records without a fingerprint get
    // that of the page at their position.
    core::Result SaveRecords(std::vector<Page> pages, QString imageStamp = {});
    // Saves records that describe the same pages (no file edit) under the
    // lock, refusing when the document changed elsewhere.
    core::Result SaveRecordsOnly(const std::vector<Page>& pages, const QString& what);
    std::vector<Page> Copies() const;
    // The image file and the sidecar as they are now, to tell another
    // program's change from ours.
    QString CurrentStamp() const;
    // Fails (and reads the document again) when another program changed it
    // since this session read or wrote it.
    core::Result CheckUnchangedElsewhere(const QString& what);

    QString imagePath_;
    QString sidecarPath_;
    Document record_;
    QString stamp_;
};

// The fingerprint of every page of an image file, in page order: a TIFF
// page's StoredPageKey, the digest of the whole file for another image; empty
// for a page that cannot be read.
std::vector<QString> PageFingerprints(const QString& imagePath);

// Gives the records of a document just written to `imagePath` (record i
// describes page i) the fingerprints of those pages and the image's stamp.
// False, leaving them without either, when the file holds another number of
// pages.
bool FingerprintRecords(const QString& imagePath, Document& doc);

// The records of a document as Open gives them, without keeping a session.
std::optional<Document> ReadDocumentRecords(const QString& imagePath);

} // namespace ll::docstore
