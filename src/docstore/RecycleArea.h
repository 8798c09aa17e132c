#pragma once

#include "core/Result.h"
#include "docstore/Page.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace ll::imaging {
class Image;
}

namespace ll::docstore {

class DocumentSession;

// The hidden folder of a batch that keeps what left its documents: pages the
// operator deleted, blank pages a scan profile dropped, deleted documents and
// the sources a split or a merge replaced. Nothing that lists, counts,
// exports or imports a batch's documents looks into it (they take the files
// of the batch folder itself), and it goes with its batch.
inline const QString kRecycleFolderName = QStringLiteral(".recycle");

// Why something is in the area.
enum class RecycleReason { DeletedPage, BlankPage, DeletedDocument, Split, Merge };

// The operator's text for a reason ("删除页", "空白页", "删除文档", "分割",
// "合并"), and back; nothing for another text.
QString RecycleReasonText(RecycleReason reason);
std::optional<RecycleReason> RecycleReasonFromText(const QString& text);

// One thing kept in the area.
struct RecycleEntry {
    QString Id;
    QString Document; // the document it came from
    int Page = 0;     // the page number it had there; 0 for a whole document
    QDateTime When;
    RecycleReason Why = RecycleReason::DeletedPage;
    // The image file that shows it: the page itself, or the whole image of a
    // document (its first page stands for it).
    QString PicturePath;

    bool IsDocument() const { return Page == 0; }
};

// A page of a document on its way into the area.
struct RecycledPage {
    int Number = 0;             // its position in the document (1-based)
    std::optional<Page> Record; // its record (marks, fingerprint, text), when it has one
};

// What restoring a document did: Result, and NameTaken when it was refused
// only because the batch holds a document of that name (Name), so that the
// operator can be asked for another.
struct DocumentRestore {
    core::Result Result;
    bool NameTaken = false;
    QString Name;
};

inline const QString kRecycleAddFailedText = QStringLiteral("不能放入回收站!");
inline const QString kRecycleEntryMissingText = QStringLiteral("回收站中没有这一项!");
inline const QString kRecycleRestorePageFailedText = QStringLiteral("还原页失败!");
inline const QString kRecycleRestoreDocumentFailedText = QStringLiteral("还原文档失败!");
inline const QString kRecycleForgetFailedText = QStringLiteral("从回收站中删除失败!");
inline const QString kRecycleEmptyFailedText = QStringLiteral("清空回收站失败!");

// The recycle area of one batch folder (kRecycleFolderName inside it). A
// small value; it holds nothing open.
//
// Every entry is a folder of its own: the stored page as a one-page TIFF
// (or the document's image file), the page records beside it as a sidecar,
// and a small XML file naming the document, the page number, the time and
// the reason. An entry is made complete under a hidden name and then renamed
// into place, so a killed program never leaves half an entry (TidyBatchFolder
// removes what it left under a hidden name); an entry that is damaged
// nonetheless is passed over with a log line. Nothing here shows anything.
class RecycleArea {
public:
    explicit RecycleArea(QString batchFolder);
    // The area of the folder the image lies in: its batch, or the folder of
    // a loose file.
    static RecycleArea ForDocument(const QString& imagePath);

    const QString& BatchFolder() const { return batchFolder_; }
    QString Path() const;

    // Pages of a stored document, one entry each: the page copied as its
    // stored (compressed) data, with its record. All or nothing: on a failure
    // no entry of this call stays. `ids` gets the new entries in the order
    // of `pages`.
    core::Result AddPages(const QString& document, const QString& imagePath,
                          const std::vector<RecycledPage>& pages, RecycleReason why,
                          QStringList* ids = nullptr) const;
    // A page in memory (dropped at scan time), encoded as the document store
    // encodes a scanned page; `number` is the position it would have had.
    core::Result AddImage(const QString& document, int number, const imaging::Image& page,
                          RecycleReason why, QString* id = nullptr) const;
    // A whole document (its image file and its sidecar), which stays where it
    // is: the caller removes it once it is kept here.
    core::Result AddDocument(const QString& imagePath, RecycleReason why,
                             QString* id = nullptr) const;

    // The entries, oldest first; damaged ones are left out (logged).
    std::vector<RecycleEntry> List() const;
    // One entry; nothing when there is none of that id or it is damaged.
    std::optional<RecycleEntry> Find(const QString& id) const;

    // Puts a page entry back as page `position` of the document (1 .. page
    // count + 1), with its record and marks, through a document session, so
    // the document's crash safety holds; the entry goes afterwards.
    core::Result RestorePage(const QString& id, const QString& targetImagePath, int position) const;
    core::Result RestorePage(const QString& id, DocumentSession& target, int position) const;
    // Puts a document entry back into the batch under its old name or
    // `newName`, image and records together; refuses a name the batch has
    // (NameTaken) and an unusable one. The entry goes afterwards.
    DocumentRestore RestoreDocument(const QString& id, const QString& newName = {}) const;

    // Removes one entry, or every entry.
    core::Result Forget(const QString& id) const;
    core::Result Empty() const;

    // Removes what a killed program left under hidden names (half-made or
    // half-removed entries). For TidyBatchFolder, which holds the batch
    // alone. Returns how many were removed.
    int RemoveLeftovers() const;

private:
    QString batchFolder_;
};

} // namespace ll::docstore
