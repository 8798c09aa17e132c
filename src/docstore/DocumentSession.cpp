/*
 * Edits one document while keeping its image file and the sidecar with one record per page in
 * step. An edit prepares the new list of records; Commit then locks the document, checks that
 * nobody else changed it, writes a journal where asked, changes the image and saves the records.
 * Changes to records alone go through SaveRecordsOnly. Opening first settles an edit that was cut
 * short, then matches records to pages by fingerprint if the image is not the one the sidecar
 * describes. The session's stamp and the journal on disk tie these steps together.
 */
#include "docstore/DocumentSession.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/BatchRecovery.h"
#include "docstore/DocumentOps.h"
#include "docstore/RecycleArea.h"
#include "docstore/Sidecar.h"
#include "imaging/FileStamp.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/Ocr.h"
#include "imaging/TiffDocument.h"
#include "imaging/TiffFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <deque>

namespace ll::docstore {
namespace {

// First line of a journal; ParseJournal refuses a file that starts otherwise. A change to the
// layout in JournalBytes needs another text here, or a journal in the old layout would be read as
// the new one.
const QByteArray kJournalMagic = "ledgerline-journal 1";

void Log(const QString& message) {
    core::WriteLog(QStringLiteral("DocumentSession-") + message, core::AppTitle);
}

core::Result Fail(const QString& detail) {
    Log(detail);
    return core::Result::Fail({}, detail);
}

// A failure of a step of `what`, logged and returned as "<what>-<cause>"
// with its kind (and its operator's message, when it has one).
core::Result Fail(const QString& what, core::Failure failure) {
    // A failure without a detail still names the step, and the "-" is added only when a cause
    // follows it.
    failure.detail = failure.detail.isEmpty() ? what : what + "-" + failure.detail;
    Log(failure.text());
    return failure;
}

// A file-level step that failed, told by what it was to do; the cause stays.
core::Result Because(const core::Result& step, const QString& what) {
    // Success passes through unchanged, so the edits can wrap a step without testing it
    // themselves.
    return step ? step : core::Result(step.failure().Under(what));
}

// The page records as a document: PageNo is the position, every page
// appended under its key.
Document BuildDocument(const QString& id, const QString& type, const std::vector<Page>& pages) {
    // Every record is copied, so the result shares no Page object with the list it came from.
    // Positions are counted in 16 bits, which is why Load and the methods that add pages refuse
    // more than kMaxPages.
    Document doc;
    doc.DocumentID = id;
    doc.DocType = type;
    std::int16_t number = 1;
    for (const Page& page : pages) {
        auto record = std::make_shared<Page>(page);
        record->PageNo = QString::number(number++);
        doc.AddPage(std::move(record), -1);
    }
    return doc;
}

// Which record each page takes by fingerprint: the k-th record of a
// fingerprint goes to the k-th page of it; -1 for a page that takes none.
std::vector<int> PairByFingerprint(const std::vector<QString>& recordPrints,
                                   const std::vector<QString>& pagePrints) {
    // The queues keep pages that look alike in their order. Records A, B, A against pages B, A, A,
    // C give 1, 0, 2, -1. Records without a fingerprint are left out, so a page whose own
    // fingerprint is empty finds none.
    std::map<QString, std::deque<int>> waiting;
    for (std::size_t i = 0; i < recordPrints.size(); ++i)
        if (!recordPrints[i].isEmpty())
            waiting[recordPrints[i]].push_back(int(i));
    std::vector<int> taken(pagePrints.size(), -1);
    for (std::size_t j = 0; j < pagePrints.size(); ++j) {
        const auto it = waiting.find(pagePrints[j]);
        if (it != waiting.end() && !it->second.empty()) {
            taken[j] = it->second.front();
            it->second.pop_front();
        }
    }
    return taken;
}

// The three counts add up to the number of pages. A record whose page is gone appears in none of
// them.
struct Followed {
    std::vector<Page> pages;
    int kept = 0;  // records at their own position
    int moved = 0; // records at another position
    int fresh = 0; // pages that got a fresh record
};

// The records for pages whose fingerprints are `prints`, when the image may
// have been changed by another program (see the class comment): each record
// goes with its page, and every page gets its fingerprint.
Followed FollowPages(const std::vector<Page>& records, const std::vector<QString>& prints) {
    // One filled fingerprint is enough to pair by fingerprints; records without one then match no
    // page.
    const bool known = std::any_of(records.begin(), records.end(),
                                   [](const Page& r) { return !r.Fingerprint.isEmpty(); });
    // An older sidecar knows a page only by the key of its recognised text,
    // which a later turn of the page leaves behind: it tells where pages
    // went, not that a record lost its page.
    std::vector<QString> keys;
    keys.reserve(records.size());
    for (const Page& r : records)
        keys.push_back(known ? r.Fingerprint : r.Text ? r.Text->imageKey : QString());
    const std::vector<int> paired = PairByFingerprint(keys, prints);
    // Used only without fingerprints. With equal counts the positions win, whatever the text keys
    // say. With 3 records for 5 pages and no key pointing elsewhere, pages 1 to 3 keep their
    // records and 4 and 5 get fresh ones. With 5 records for 3 pages the keys decide, and a page
    // without a matching key starts afresh.
    bool byPosition = false;
    if (!known) {
        bool moved = false;
        for (std::size_t j = 0; j < paired.size(); ++j)
            moved = moved || (paired[j] >= 0 && paired[j] != int(j));
        // Pages added behind the records are what an interrupted scan
        // leaves; pages missing are what no edit of ours leaves.
        byPosition = records.size() == prints.size() || (records.size() < prints.size() && !moved);
    }
    Followed out;
    out.pages.resize(prints.size());
    for (std::size_t j = 0; j < prints.size(); ++j) {
        const int from = byPosition ? (j < records.size() ? int(j) : -1) : paired[j];
        if (from >= 0) {
            out.pages[j] = records[std::size_t(from)];
            ++(from == int(j) ? out.kept : out.moved);
        } else {
            ++out.fresh;
        }
        // Set for records matched by position too, so the next pairing can go by fingerprint. An
        // empty value stays empty here, and SaveRecords tries such a page once more.
        out.pages[j].Fingerprint = prints[j];
    }
    return out;
}

// The fingerprint of page `page` (1-based) of an image file; empty when it
// cannot be read.
QString PageFingerprint(const QString& imagePath, int page) {
    const std::shared_ptr<const imaging::TiffDocument> tiff =
        imaging::TiffDocument::Open(imagePath);
    if (tiff && tiff->isTiff())
        return tiff->PageKey(page);
    // Another format has one fingerprint for the whole file, so it can answer for page 1 only.
    const std::vector<QString> prints = PageFingerprints(imagePath);
    return page == 1 && prints.size() == 1 ? prints[0] : QString();
}

// What is needed to judge an interrupted edit later: the old stamp tells whether the image was
// changed at all, the page count whether it holds what the edit was to leave. The records are
// stored as the bytes of a finished sidecar.
struct Journal {
    QString stamp; // the image file before the edit
    int pages = 0; // pages the file holds after the edit
    QByteArray records;
};

QByteArray JournalBytes(const Journal& journal) {
    return kJournalMagic + '\n' + journal.stamp.toUtf8() + '\n' +
           QByteArray::number(journal.pages) + "\n\n" + journal.records;
}

std::optional<Journal> ParseJournal(const QByteArray& bytes) {
    // The first blank line ends the head of three lines. Everything behind it belongs to the
    // records, which may contain blank lines of their own.
    const qsizetype end = bytes.indexOf("\n\n");
    if (end < 0)
        return std::nullopt;
    const QList<QByteArray> head = bytes.left(end).split('\n');
    bool ok = false;
    Journal journal;
    if (head.size() != 3 || head[0] != kJournalMagic)
        return std::nullopt;
    journal.stamp = QString::fromUtf8(head[1]);
    journal.pages = head[2].toInt(&ok);
    if (!ok)
        return std::nullopt;
    journal.records = bytes.mid(end + 2);
    return journal;
}

// Temporary files an interrupted rewrite of the document or its sidecar left
// beside them.
void RemoveLeftoverTemporaries(const QString& imagePath, const QString& sidecarPath) {
    // The names are escaped because a dot or bracket in them would act as a pattern. For "D1.tif"
    // the expression takes "D1.tif.a1B2c3" and ".D1.tif.a1B2c3", but not "D1.tif" itself or
    // "D1.tif.old". Both anchors matter, as whatever matches is deleted. Load holds the document
    // lock when this runs, so these are not the files of an edit in progress under that lock.
    QStringList names;
    for (const QString& path : {imagePath, sidecarPath, sidecarPath + "new"})
        names << QRegularExpression::escape(QFileInfo(path).fileName());
    const QRegularExpression leftover(
        QStringLiteral("^\\.?(%1)\\.[A-Za-z0-9]{6}$").arg(names.join(u'|')));
    const QFileInfo image(imagePath);
    const QDir folder = image.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        if (leftover.match(name).hasMatch())
            core::FileDelete(folder.filePath(name));
}

// Finishes or forgets an edit that was cut short (see the class comment).
void RecoverInterruptedEdit(const QString& imagePath, const QString& sidecarPath,
                            const QString& id) {
    const QString journalPath = sidecarPath + "new";
    if (!core::FileExist(journalPath))
        return;
    QFile file(journalPath);
    std::optional<Journal> journal;
    if (core::RegularFileExist(journalPath) && file.open(QIODevice::ReadOnly))
        journal = ParseJournal(file.readAll());
    // Closed before the deletion below, since Windows does not normally delete a file that is
    // still open.
    file.close();
    // An unreadable journal is dropped. A changed stamp together with the expected page count
    // means that the image was written and only the records are missing, so they are put in place.
    // In the remaining cases the journal's records are not used and the sidecar stays as it is for
    // Load to match.
    if (!journal) {
        Log("Open-" + journalPath + " cannot be read; the interrupted edit is dropped");
    } else if (imaging::FileStamp(imagePath) != journal->stamp &&
               PagesInFile(imagePath) == journal->pages) {
        // The records stand at the pages they were written for: each gets
        // the fingerprint of its page as the edit left it.
        Document records = ParseSidecar(journal->records, id);
        // FingerprintRecords clears the fingerprints when it fails, so in that case the journal's
        // own bytes are written, with the fingerprints they came with.
        const QByteArray bytes =
            FingerprintRecords(imagePath, records) ? SerializeSidecar(records) : journal->records;
        if (const core::Result written = core::WriteFileAtomically(sidecarPath, bytes); !written) {
            // Keep the journal: it still holds the records that match.
            Log("Open-" + sidecarPath + ": " + written.text());
            return;
        }
        Log("Open-" + id + ": an interrupted edit was completed");
    } else {
        Log("Open-" + id + ": an interrupted edit had not changed the document");
    }
    // Reached only when the journal is no longer needed: its records are in the sidecar or were
    // not used.
    core::FileDelete(journalPath);
    RemoveLeftoverTemporaries(imagePath, sidecarPath);
}

// Puts pages of the document into its recycle area before they leave it;
// `kept` gets the entries, to be withdrawn should the edit fail after all.
core::Result RecycleBeforeRemoval(const QString& imagePath, const QString& id,
                                  std::vector<RecycledPage> pages, QStringList* kept) {
    // Callers run this inside their edit and return its failure before they touch the image, which
    // is what makes the message about nothing being deleted true.
    const core::Result put = RecycleArea::ForDocument(imagePath).AddPages(
        id, imagePath, pages, RecycleReason::DeletedPage, kept);
    return put ? put
               : core::Result(
                     core::Fail(put.kind(), "the pages could not be kept in the recycle area (" +
                                                put.text() + "); nothing was deleted"));
}

// Takes the entries back after a removal failed; otherwise the recycle area would list pages the
// document still holds. The results are dropped because the caller already has a failure to
// report.
void WithdrawRecycled(const QString& imagePath, const QStringList& kept) {
    const RecycleArea area = RecycleArea::ForDocument(imagePath);
    for (const QString& entry : kept)
        static_cast<void>(area.Forget(entry));
}

} // namespace

int PagesInFile(const QString& file) {
    // A TIFF is told and counted in one opening.
    const std::shared_ptr<const imaging::TiffDocument> tiff = imaging::TiffDocument::Open(file);
    if (tiff && tiff->isTiff())
        return tiff->pageCount();
    return imaging::GetImageInfo(file, 1) ? 1 : 0;
}

std::vector<QString> PageFingerprints(const QString& imagePath) {
    const std::shared_ptr<const imaging::TiffDocument> tiff =
        imaging::TiffDocument::Open(imagePath);
    if (tiff && tiff->isTiff()) {
        std::vector<QString> keys;
        for (int page = 1; page <= tiff->pageCount(); ++page)
            keys.push_back(tiff->PageKey(page));
        return keys;
    }
    // An empty list means that no page could be counted. A list with one empty text, returned
    // below, means that there is a page but its file could not be hashed.
    if (PagesInFile(imagePath) != 1)
        return {};
    // A one-page image of another format is its whole file.
    QFile file(imagePath);
    // The hash covers the file's bytes, not its pixels, so saving the same picture again can give
    // another fingerprint.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!core::RegularFileExist(imagePath) || !file.open(QIODevice::ReadOnly) ||
        !hash.addData(&file))
        return {QString()};
    return {QString::fromLatin1(hash.result().toHex())};
}

bool FingerprintRecords(const QString& imagePath, Document& doc) {
    // The stamp first: a change while the pages are read shows as another.
    const QString stamp = imaging::FileStamp(imagePath);
    const std::vector<QString> prints = PageFingerprints(imagePath);
    const std::vector<PagePtr> pages = doc.Pages();
    // All or nothing: without a stamp, or with another number of pages than records, every
    // fingerprint is cleared and ImageStamp stays empty. Load then does not take the sidecar as
    // matching the image.
    const bool fits = !stamp.isEmpty() && prints.size() == pages.size();
    for (std::size_t i = 0; i < pages.size(); ++i)
        pages[i]->Fingerprint = fits ? prints[i] : QString();
    doc.ImageStamp = fits ? stamp : QString();
    return fits;
}

core::Expected<DocumentSession> DocumentSession::Open(const QString& imagePath) {
    DocumentSession session;
    session.imagePath_ = imagePath;
    session.sidecarPath_ = SidecarFileFor(imagePath);
    if (core::Result loaded = session.Load(); !loaded)
        return loaded.failure();
    return session;
}

core::Expected<DocumentSession> DocumentSession::CreateNew(const QString& imagePath) {
    if (core::FileExist(imagePath))
        return core::Fail(core::FailKind::Other, imagePath + QStringLiteral(" exists already"));
    // Nothing is written here. The image file comes into being with the first page added, and the
    // stamp gives the first Commit something to compare with.
    DocumentSession session;
    session.imagePath_ = imagePath;
    session.sidecarPath_ = SidecarFileFor(imagePath);
    session.record_.DocumentID = core::FileBaseName(imagePath).value_or(QString());
    session.record_.DocType = core::FileExtension(imagePath);
    session.stamp_ = session.CurrentStamp();
    return session;
}

// Fills record_ in one of three ways: from the sidecar as it is, with fresh records, or with the
// sidecar's records matched to their pages. The steps that can fail the call come before record_
// and stamp_ are set, so a failed Reload leaves the session with what it had.
core::Result DocumentSession::Load() {
    const std::optional<QString> id = core::FileBaseName(imagePath_);
    if (!id)
        return Fail("Open-the file name has no extension: " + imagePath_);
    if (!core::FileExist(imagePath_))
        return Fail(QStringLiteral("Open"),
                    core::Fail(core::FailKind::NotFound, "file not found: " + imagePath_));
    // Another program's edit in progress is no interrupted one.
    core::Result busy;
    // CheckUnchangedElsewhere calls Load while Commit or SaveRecordsOnly holds the lock already,
    // so that reload relies on LockDocument granting it once more to the same caller.
    const std::optional<DocumentLock> lock = LockDocument(imagePath_, &busy);
    if (!lock) {
        Log("Open-" + busy.detail());
        return busy;
    }
    // Must come before the pages are counted and the sidecar is read, since it can replace the
    // sidecar and remove the journal.
    RecoverInterruptedEdit(imagePath_, sidecarPath_, *id);

    const int count = PagesInFile(imagePath_);
    if (count < 1)
        return Fail("Open-no readable page in " + imagePath_);
    if (count > Document::kMaxPages)
        return Fail("Open-more than 32767 pages in " + imagePath_);

    std::optional<Document> stored = ReadSidecarFile(sidecarPath_, *id);
    // Taken before the pages are read for their fingerprints. If the image changes meanwhile, the
    // sidecar is saved with a stamp that no longer fits, and the next opening matches the records
    // again.
    const QString imageStamp = imaging::FileStamp(imagePath_);
    stamp_ = CurrentStamp();
    // Count and stamp must both agree. An empty stored stamp means that the records were not tied
    // to an image, so it does not count as a match even if the current stamp is empty too.
    if (stored && stored->PageCount() == count && !stored->ImageStamp.isEmpty() &&
        stored->ImageStamp == imageStamp) {
        // The image is as our last write left it.
        record_ = std::move(*stored);
        record_.DocType = core::FileExtension(imagePath_);
        return core::Result::Ok();
    }
    if (!stored) {
        // Fresh records, saved with their fingerprints by the first change.
        record_ = BuildDocument(*id, core::FileExtension(imagePath_),
                                std::vector<Page>(std::size_t(count)));
        return core::Result::Ok();
    }
    // Another program may have changed the image (or the sidecar is older
    // than fingerprints): the records follow their pages, and are saved at
    // once so the sidecar matches the file again.
    std::vector<Page> records;
    for (const PagePtr& page : stored->Pages())
        records.push_back(*page);
    std::vector<QString> prints = PageFingerprints(imagePath_);
    // Counting and fingerprinting open the file separately, so the list is brought to the counted
    // length. Added entries are empty and match no record by fingerprint.
    prints.resize(std::size_t(count));
    const Followed followed = FollowPages(records, prints);
    record_ = BuildDocument(*id, core::FileExtension(imagePath_), followed.pages);
    if (followed.kept != int(records.size()) || followed.kept != count)
        Log(QStringLiteral("Open-%1: the sidecar describes %2 pages, the file holds %3: %4 records "
                           "kept their page, %5 followed it elsewhere, %6 pages got fresh records")
                .arg(*id)
                .arg(records.size())
                .arg(count)
                .arg(followed.kept)
                .arg(followed.moved)
                .arg(followed.fresh));
    // A failed save is logged; the records stand.
    static_cast<void>(SaveRecords(followed.pages, imageStamp));
    return core::Result::Ok();
}

core::Result DocumentSession::Reload() {
    return Load();
}

// Hands out a copy: changing it does not change the session. Changes that are to last go through
// the methods that save.
std::optional<Page> DocumentSession::PageRecord(std::int16_t position) const {
    if (PagePtr page = record_.GetPage(position))
        return *page;
    return std::nullopt;
}

// Copies the records themselves, not the pointers to them. Edits work on this list, so giving up
// half-way, as SetPageTexts does on a bad position, leaves record_ untouched.
std::vector<Page> DocumentSession::Copies() const {
    std::vector<Page> pages;
    pages.reserve(std::size_t(record_.PageCount()));
    for (const PagePtr& page : record_.Pages())
        pages.push_back(*page);
    return pages;
}

// Writes the records for the image as it now stands, so the caller must hold the lock and have
// finished with the image. A caller that has already read fingerprints passes the stamp it took
// before reading them; otherwise the stamp is taken here, before the missing ones are read.
core::Result DocumentSession::SaveRecords(std::vector<Page> pages, QString imageStamp) {
    if (imageStamp.isEmpty())
        imageStamp = imaging::FileStamp(imagePath_);
    // Pages without a fingerprint are keyed from one opening of the image.
    std::shared_ptr<const imaging::TiffDocument> tiff;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // A filled fingerprint is kept without a check against the image. An edit that changes
        // what a page looks like must clear it first, as RotateAll and ReplacePage do.
        if (!pages[i].Fingerprint.isEmpty())
            continue;
        if (!tiff)
            tiff = imaging::TiffDocument::Open(imagePath_);
        pages[i].Fingerprint = tiff && tiff->isTiff() ? tiff->PageKey(int(i) + 1)
                                                      : PageFingerprint(imagePath_, int(i) + 1);
    }
    // Replaced before the sidecar is written. If writing fails, record_ keeps the new records:
    // right for Commit, whose image has changed, while SaveRecordsOnly puts the old ones back.
    record_ = BuildDocument(record_.DocumentID, record_.DocType, pages);
    record_.ImageStamp = imageStamp;
    core::Result saved = WriteSidecarFile(sidecarPath_, record_);
    // The journal goes only after the sidecar holds the records. Deleted earlier, an interruption
    // between the two steps would lose them.
    if (saved)
        core::FileDelete(sidecarPath_ + "new");
    // Taken after a failed write as well. The image may have been changed by our own edit, and
    // with the old stamp the next edit would be refused as another program's change.
    stamp_ = CurrentStamp();
    return saved;
}

QString DocumentSession::CurrentStamp() const {
    // Both files count: a sidecar rewritten elsewhere stops an edit just as a changed image does.
    return imaging::FileStamp(imagePath_) + u'|' + imaging::FileStamp(sidecarPath_);
}

// Call it with the lock held, so that nobody who respects the lock can step in between this
// comparison and the edit. The edit is refused even when the reload succeeds.
core::Result DocumentSession::CheckUnchangedElsewhere(const QString& what) {
    if (CurrentStamp() == stamp_)
        return core::Result::Ok();
    // The positions the caller means are those it saw: applied to what the
    // other program left they would change the wrong pages.
    const QString detail = what + "-" + imagePath_ +
                           " was changed by another program since it was read; nothing was "
                           "changed and it was read again";
    Log(detail);
    // If the reload fails, stamp_ stays as it was, so the next edit ends here again instead of
    // working on outdated records.
    static_cast<void>(Load());
    return core::Result::Fail(kDocumentChangedText, detail);
}

// `pages` are the records as they shall stand after the edit. The order carries the recovery:
// journal, image, sidecar, then the journal's removal. Cut off before the image changes, the next
// opening finds the old stamp and drops the journal; cut off afterwards, it finds another stamp
// and takes the journal's records. `edit` must change the image completely or not at all, because
// after its failure the journal is deleted and the old records stay.
template <class FileEdit>
core::Result DocumentSession::Commit(std::vector<Page> pages, bool journal, const QString& what,
                                     FileEdit&& edit) {
    const QString journalPath = sidecarPath_ + "new";
    core::Result busy;
    const std::optional<DocumentLock> lock = LockDocument(imagePath_, &busy);
    if (!lock) {
        Log(what + "-" + busy.detail());
        return busy;
    }
    if (core::Result fresh = CheckUnchangedElsewhere(what); !fresh)
        return fresh;
    // Every file the edit will write must be writable as a file before the
    // image changes: a folder in the sidecar's place would fail the edit
    // half-way.
    for (const QString& path : {sidecarPath_, journalPath})
        if (QFileInfo(path).isDir())
            return Fail(what + "-" + path + " is a folder; the document is unchanged");
    if (journal) {
        // The stamp is from before the edit, the count from after it: for 2 pages inserted into a
        // document of 3, the journal holds the old stamp and 5.
        const Journal entry{imaging::FileStamp(imagePath_), int(pages.size()),
                            SerializeSidecar(BuildDocument(DocumentID(), record_.DocType, pages))};
        if (const core::Result written =
                core::WriteFileAtomically(journalPath, JournalBytes(entry));
            !written)
            return Fail(what, written.failure().Under(journalPath));
    }
    // The old sidecar still fits the unchanged image, so the journal is removed. Left there, its
    // records could be applied after a later change to the same page count.
    if (core::Result done = edit(); !done) {
        if (journal)
            core::FileDelete(journalPath);
        return Fail(what, done.failure());
    }
    // The image is counted again because a record list of another length cannot be laid over the
    // pages by position. In that case the records are paired by fingerprint, as on opening.
    const int count = PagesInFile(imagePath_);
    QString imageStamp;
    if (count != int(pages.size())) {
        Log(QStringLiteral("%1-%2 holds %3 pages where %4 were expected; records follow their "
                           "pages")
                .arg(what, imagePath_)
                .arg(count)
                .arg(pages.size()));
        imageStamp = imaging::FileStamp(imagePath_);
        std::vector<QString> prints = PageFingerprints(imagePath_);
        prints.resize(std::size_t(std::max(count, 0)));
        pages = FollowPages(pages, prints).pages;
    }
    if (core::Result saved = SaveRecords(std::move(pages), imageStamp); !saved) {
        // The journal (when there is one) still holds these records: the
        // next open puts them in place.
        return Fail(what, saved.failure().Under("the page records were not saved"));
    }
    return core::Result::Ok();
}

core::Result DocumentSession::InsertPages(const QString& sourceFile, std::int16_t before,
                                          bool allPages) {
    const int count = PageCount();
    if (before < 1 || before > count + 1)
        return Fail(
            QStringLiteral("InsertPages-position %1 is outside 1..%2").arg(before).arg(count + 1));
    // With allPages off this is 1 for a readable source and 0 for an unreadable one, so one test
    // below covers both ways.
    const int added = allPages ? PagesInFile(sourceFile) : std::min(PagesInFile(sourceFile), 1);
    if (added < 1)
        return Fail("InsertPages-no readable page in " + sourceFile);
    if (count + added > Document::kMaxPages)
        return Fail("InsertPages-the document would hold more than 32767 pages");
    std::vector<Page> pages = Copies();
    // Fresh records hold the places of the new pages, and SaveRecords fills in their fingerprints
    // from the written image. Two pages put before 3 in a document of 4 become pages 3 and 4, and
    // the old page 3 becomes 5.
    pages.insert(pages.begin() + (before - 1), std::size_t(added), Page{});
    return Commit(std::move(pages), true, QStringLiteral("InsertPages"), [&] {
        return Because(InsertPage(sourceFile, imagePath_, before, allPages),
                       "the pages of " + sourceFile + " were not inserted");
    });
}

core::Result DocumentSession::AppendPages(const QString& sourceFile, bool allPages) {
    // At 32767 pages the sum does not fit into 16 bits and comes out negative, which InsertPages
    // refuses as a position outside its range.
    return InsertPages(sourceFile, std::int16_t(PageCount() + 1), allPages);
}

core::Result DocumentSession::InsertRecordedPages(const QString& sourceFile, std::int16_t before,
                                                  std::vector<Page> records) {
    const int count = PageCount();
    if (before < 1 || before > count + 1)
        return Fail(QStringLiteral("InsertRecordedPages-position %1 is outside 1..%2")
                        .arg(before)
                        .arg(count + 1));
    const int added = PagesInFile(sourceFile);
    if (added < 1)
        return Fail("InsertRecordedPages-no readable page in " + sourceFile);
    if (count + added > Document::kMaxPages)
        return Fail("InsertRecordedPages-the document would hold more than 32767 pages");
    // Missing records are made up with fresh ones and surplus ones are dropped, so there is one
    // for each page of the source.
    records.resize(std::size_t(added));
    // InsertPage may bring a page to our own layout on the way in, so a fingerprint from the
    // source need not fit the page that arrives.
    for (Page& record : records)
        record.Fingerprint.clear();
    std::vector<Page> pages = Copies();
    pages.insert(pages.begin() + (before - 1), records.begin(), records.end());
    return Commit(std::move(pages), true, QStringLiteral("InsertRecordedPages"), [&] {
        return Because(InsertPage(sourceFile, imagePath_, before, true),
                       "the pages of " + sourceFile + " were not inserted");
    });
}

core::Result DocumentSession::AppendImage(const imaging::Image& page) {
    if (PageCount() >= Document::kMaxPages)
        return Fail("AppendImage-the document holds 32767 pages");
    std::vector<Page> pages = Copies();
    pages.emplace_back();
    // Works without a journal: if it is cut off after the image was written, the next opening
    // finds one page more than records, and the new page gets the same fresh record it would have
    // had here.
    return Commit(std::move(pages), false, QStringLiteral("AppendImage"), [&] {
        return Because(imaging::SaveCurrentImage(page, imagePath_, true, true),
                       "the page was not appended to " + imagePath_);
    });
}

core::Result DocumentSession::InsertImage(const imaging::Image& page, std::int16_t before) {
    const int count = PageCount();
    // Adding behind the last page needs neither a temporary file nor a journal. Without an image
    // file there is no page to stand before, so any position leads to the append.
    if (before == count + 1 || !core::FileExist(imagePath_))
        return AppendImage(page);
    if (before < 1 || before > count)
        return Fail(
            QStringLiteral("InsertImage-position %1 is outside 1..%2").arg(before).arg(count + 1));
    std::vector<Page> pages = Copies();
    pages.insert(pages.begin() + (before - 1), Page{});
    return Commit(std::move(pages), true, QStringLiteral("InsertImage"), [&] {
        // The page goes through a one-page file beside the document.
        const QString temp = core::CreateTempFileBeside(imagePath_);
        if (temp.isEmpty())
            return core::Result::Fail({}, "no temporary file beside " + imagePath_);
        core::Result inserted = Because(imaging::SaveCurrentImage(page, temp, true, false),
                                        "the page could not be written to " + temp);
        // The insertion runs only if the one-page file was written; the file is removed either
        // way.
        if (inserted)
            inserted = Because(InsertPage(temp, imagePath_, before, false),
                               "the page was not inserted into " + imagePath_);
        core::FileDelete(temp);
        return inserted;
    });
}

core::Result DocumentSession::DeletePage(std::int16_t position) {
    const int count = PageCount();
    if (position < 1 || position > count)
        return Fail(QStringLiteral("DeletePage-no page %1 in %2 pages").arg(position).arg(count));
    if (count == 1)
        return Fail("DeletePage-the only page of " + DocumentID() + " is not deleted");
    std::vector<Page> pages = Copies();
    // Copied before the erase, because the record goes into the recycle area together with its
    // page.
    const Page removed = pages[std::size_t(position - 1)];
    pages.erase(pages.begin() + (position - 1));
    return Commit(std::move(pages), true, QStringLiteral("DeletePage"), [&] {
        // Recycling belongs inside the edit: by now the lock is held and the stamp has been
        // compared, so `position` still means the page the caller saw.
        QStringList kept;
        if (core::Result put =
                RecycleBeforeRemoval(imagePath_, DocumentID(), {{position, removed}}, &kept);
            !put)
            return put;
        const core::Result deleted = docstore::DeletePage(imagePath_, position);
        if (deleted)
            return deleted;
        WithdrawRecycled(imagePath_, kept);
        return Because(deleted, QStringLiteral("page %1 was not deleted").arg(position));
    });
}

core::Result DocumentSession::DeleteMarkedPages(MarkedDeletion* outcome) {
    MarkedDeletion result;
    std::vector<Page> kept;
    std::vector<imaging::TiffPageRef> refs;
    std::vector<RecycledPage> removed;
    const std::vector<Page> pages = Copies();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // Any remark marks a page, the blank one as well as the delete one, but a page with a
        // barcode value stays.
        const bool marked = !pages[i].RemarkValue.isEmpty() && pages[i].BarcodeValue.isEmpty();
        if (marked) {
            ++result.deleted;
            removed.push_back({int(i) + 1, pages[i]});
            continue;
        }
        kept.push_back(pages[i]);
        refs.push_back({imagePath_, int(i) + 1});
    }
    // Here every page was marked, so the first entry of `removed` is page 1. With 3 marked pages,
    // page 1 is kept, 2 and 3 go, and deleted is 2. With a single marked page deleted falls to 0,
    // and the call ends without touching the file.
    if (kept.empty() && !pages.empty()) {
        // A document keeps at least one page.
        kept.push_back(pages.front());
        refs.push_back({imagePath_, 1});
        removed.erase(removed.begin());
        --result.deleted;
        result.keptFirstPage = true;
    }
    if (outcome)
        *outcome = result;
    if (result.deleted == 0)
        return core::Result::Ok();
    // The count is shown as 0 until Commit has succeeded, so a failed call does not report pages
    // as deleted. keptFirstPage remains as found.
    if (outcome)
        outcome->deleted = 0;
    core::Result done = Commit(std::move(kept), true, QStringLiteral("DeleteMarkedPages"), [&] {
        QStringList recycled;
        if (core::Result put = RecycleBeforeRemoval(imagePath_, DocumentID(), removed, &recycled);
            !put)
            return put;
        // The image is rebuilt once from the pages that stay. Deleting them one by one would
        // rewrite it for each page and shift the positions of the rest.
        const core::Result status = imaging::ComposeTiffFile(imagePath_, refs);
        if (!status)
            WithdrawRecycled(imagePath_, recycled);
        return status;
    });
    if (done && outcome)
        outcome->deleted = result.deleted;
    return done;
}

core::Result DocumentSession::MovePage(std::int16_t from, std::int16_t before) {
    const int count = PageCount();
    if (from < 1 || from > count || before < 1 || before > count + 1)
        return Fail(QStringLiteral("MovePage-page %1 cannot move before %2 in %3 pages")
                        .arg(from)
                        .arg(before)
                        .arg(count));
    // The place once the page has been taken out, as the list below needs it. From 1 before 4
    // gives 3: A B C D E becomes B C A D E. docstore::MovePage gets `before` itself, because it
    // does the same sum.
    const int to = before <= from ? before : before - 1;
    if (to == from)
        return core::Result::Ok();
    std::vector<Page> pages = Copies();
    Page moved = pages[std::size_t(from - 1)];
    pages.erase(pages.begin() + (from - 1));
    pages.insert(pages.begin() + (to - 1), moved);
    return Commit(std::move(pages), true, QStringLiteral("MovePage"), [&] {
        return Because(docstore::MovePage(imagePath_, from, before, true),
                       QStringLiteral("page %1 was not moved").arg(from));
    });
}

core::Result DocumentSession::RotateAll(double angle, const core::Progress& progress) {
    // Every page changes: its fingerprint is taken anew once it is written.
    std::vector<Page> pages = Copies();
    for (Page& page : pages)
        page.Fingerprint.clear();
    // The page count stays the same, so after an interruption only the image's stamp tells a
    // finished turn from one that had not begun.
    return Commit(std::move(pages), true, QStringLiteral("RotateAll"), [&] {
        return Because(imaging::RotateAllPageAndSave(angle, imagePath_, progress),
                       "the pages of " + imagePath_ + " were not turned");
    });
}

core::Result DocumentSession::ReplacePage(std::int16_t position, const imaging::Image& image) {
    if (position < 1 || position > PageCount())
        return Fail(QStringLiteral("ReplacePage-no page %1").arg(position));
    std::vector<Page> pages = Copies();
    pages[std::size_t(position - 1)].Fingerprint.clear();
    return Commit(std::move(pages), true, QStringLiteral("ReplacePage"), [&] {
        const QString ext = core::FileExtension(imagePath_).toLower();
        // These formats are written as a whole file, without the position. For the others the page
        // at `position` is replaced within the file.
        if (ext == u"jpg" || ext == u"bmp" || ext == u"gif") {
            const imaging::OtherFileType type = ext == u"jpg"   ? imaging::OtherFileType::Jpeg
                                                : ext == u"bmp" ? imaging::OtherFileType::Bmp
                                                                : imaging::OtherFileType::Gif;
            return Because(imaging::SaveNotTiffImageEx(image, type, imagePath_, false),
                           imagePath_ + " was not saved");
        }
        return Because(
            imaging::ReplaceImage(image, imagePath_, position, true),
            QStringLiteral("page %1 of %2 was not replaced").arg(position).arg(imagePath_));
    });
}

core::Result DocumentSession::ReplaceAllPages(const QString& resultFile,
                                              const std::vector<int>& origins) {
    const int count = PagesInFile(resultFile);
    if (count < 1 || count != int(origins.size()))
        return Fail(QStringLiteral("ReplaceAllPages-%1 holds %2 pages where %3 were expected")
                        .arg(resultFile)
                        .arg(count)
                        .arg(origins.size()));
    const std::vector<Page> old = Copies();
    std::vector<Page> pages;
    pages.reserve(origins.size());
    // An origin is the 1-based old position whose record a result page takes over; a number
    // outside the old pages gives a fresh record. With 3 old pages, origins 1, 1, 0, 3 give record
    // 1 twice, a fresh one and record 3.
    for (int origin : origins) {
        pages.push_back(origin >= 1 && origin <= int(old.size()) ? old[std::size_t(origin - 1)]
                                                                 : Page{});
        pages.back().Fingerprint.clear(); // the result's page may differ from its origin
    }
    return Commit(std::move(pages), true, QStringLiteral("ReplaceAllPages"), [&] {
        const QString temp = core::CreateTempFileBeside(imagePath_);
        if (temp.isEmpty())
            return core::Result::Fail({}, "no temporary file beside " + imagePath_);
        // QFile::copy does not overwrite an existing file, so the placeholder that reserved the
        // name has to go first.
        QFile::remove(temp);
        if (!QFile::copy(resultFile, temp)) {
            core::FileDelete(temp);
            return core::Result::Fail({}, resultFile + " could not be copied beside " + imagePath_);
        }
        // The image is replaced only after the copy is complete. resultFile was copied, not moved,
        // and remains the caller's.
        return core::ReplaceWithTempFile(temp, imagePath_);
    });
}

core::Result DocumentSession::RestoreState(const std::vector<imaging::TiffPageRef>& pages,
                                           std::vector<Page> records) {
    if (pages.empty() || pages.size() != records.size() ||
        pages.size() > std::size_t(Document::kMaxPages))
        return Fail(QStringLiteral("RestoreState-%1 pages for %2 records")
                        .arg(pages.size())
                        .arg(records.size()));
    // True when the list names exactly the image's own pages in their present order. Then only
    // records differ, as after taking back a mark, and the image need not be rewritten.
    bool samePages = pages.size() == std::size_t(PageCount());
    for (std::size_t i = 0; samePages && i < pages.size(); ++i)
        samePages = pages[i].file == imagePath_ && pages[i].page == int(i) + 1;
    if (samePages)
        return SaveRecordsOnly(records, QStringLiteral("RestoreState"));
    return Commit(std::move(records), true, QStringLiteral("RestoreState"),
                  [&] { return imaging::ComposeTiffFile(imagePath_, pages); });
}

core::Result DocumentSession::SetMark(std::int16_t position, PageMark mark, bool on,
                                      const QString& barcodeValue) {
    if (position < 1 || position > PageCount())
        return Fail(QStringLiteral("SetMark-no page %1").arg(position));
    std::vector<Page> pages = Copies();
    Page& page = pages[std::size_t(position - 1)];
    // Blank and Delete share RemarkValue. Setting one replaces the other, and taking one off
    // clears the remark only if it is its own: Blank on, Delete on, Blank off leaves the delete
    // remark, with IsBlankPage false.
    switch (mark) {
    case PageMark::Blank:
        if (on) {
            page.RemarkValue = kRemarkBlankPage;
        } else if (page.RemarkValue == kRemarkBlankPage) {
            page.RemarkValue.clear();
        }
        page.IsBlankPage = on;
        break;
    case PageMark::Delete:
        if (on)
            page.RemarkValue = kRemarkDeletePage;
        else if (page.RemarkValue == kRemarkDeletePage)
            page.RemarkValue.clear();
        break;
    case PageMark::Barcode:
        page.BarcodeValue = on ? barcodeValue : QString();
        break;
    case PageMark::None:
        // Leaves before the save, so the sidecar is not rewritten for nothing.
        return core::Result::Ok();
    }
    return SaveRecordsOnly(pages, QStringLiteral("SetMark"));
}

core::Result DocumentSession::SetPageTexts(
    const std::map<std::int16_t, std::shared_ptr<const imaging::OcrPageText>>& texts) {
    if (texts.empty())
        return core::Result::Ok();
    std::vector<Page> pages = Copies();
    // The texts go into the copies, so one position out of range refuses the whole call and none
    // of the texts is stored.
    for (const auto& [position, text] : texts) {
        if (position < 1 || position > PageCount())
            return Fail(QStringLiteral("SetPageTexts-no page %1 in %2 pages")
                            .arg(position)
                            .arg(PageCount()));
        pages[std::size_t(position - 1)].Text = text;
    }
    return SaveRecordsOnly(pages, QStringLiteral("SetPageTexts"));
}

// Needs no journal, because the image stays as it is and the records cannot fall out of step with
// it. Lock and stamp check are the same as in Commit, since a position seen before another
// program's change may mean another page now.
core::Result DocumentSession::SaveRecordsOnly(const std::vector<Page>& pages, const QString& what) {
    core::Result busy;
    const std::optional<DocumentLock> lock = LockDocument(imagePath_, &busy);
    if (!lock) {
        Log(what + "-" + busy.detail());
        return busy;
    }
    if (core::Result fresh = CheckUnchangedElsewhere(what); !fresh)
        return fresh;
    const Document before = record_;
    if (core::Result saved = SaveRecords(pages); !saved) {
        // SaveRecords has already replaced record_ at this point. The image did not change, so the
        // session goes back to the earlier records.
        record_ = before;
        return Fail(what + "-" + saved.detail());
    }
    return core::Result::Ok();
}

// Gives a document with the findings added and changes neither the session nor its files; the
// caller decides what to do with it.
std::optional<Document> DocumentSession::AnalysedRecords(bool blank, bool barcode,
                                                         const core::Progress& progress,
                                                         std::vector<int>* failedPages) const {
    std::vector<Page> pages = Copies();
    if (blank || barcode) {
        // An empty batch context will do, since CreateDocumentForImage uses the batch only to find
        // a new identifier, which is not asked for here.
        const std::optional<Document> fresh = CreateDocumentForImage(
            core::BatchContext(), imagePath_, false, blank, barcode, progress, failedPages);
        // Besides a cancel, this catches an image whose page count is no longer the session's; the
        // findings could not be laid over the records by position.
        if (!fresh || fresh->PageCount() != PageCount())
            return std::nullopt;
        const std::vector<PagePtr> found = fresh->Pages();
        for (std::size_t i = 0; i < pages.size(); ++i) {
            // Findings are only added. A page now found not blank keeps an earlier blank mark, and
            // a page without a barcode found keeps the value it had.
            if (found[i]->IsBlankPage) {
                pages[i].IsBlankPage = true;
                pages[i].RemarkValue = found[i]->RemarkValue;
            }
            if (!found[i]->BarcodeValue.isEmpty())
                pages[i].BarcodeValue = found[i]->BarcodeValue;
        }
    }
    progress.Report(1.0);
    return BuildDocument(DocumentID(), record_.DocType, pages);
}

std::optional<Document> ReadDocumentRecords(const QString& imagePath) {
    // Reading goes through a full opening, so it takes the document lock, can complete an
    // interrupted edit and may rewrite the sidecar. A document locked elsewhere gives nothing.
    const core::Expected<DocumentSession> session = DocumentSession::Open(imagePath);
    if (!session)
        return std::nullopt;
    return session->Record();
}

} // namespace ll::docstore
