/*
 * Lets a batch folder come through a killed program whole and keeps programs apart with file
 * locks. BatchPublish gathers staged files and removals, writes them down as a journal and has
 * CarryOut perform them; once the journal stands, the change is decided. TidyBatchFolder reads a
 * journal left behind through ParseJournal and runs the same CarryOut, so its steps must bear
 * repeating. Only then does it settle half-done document edits and sweep leftovers, because the
 * sweep would delete temporaries a journal still names. LockDocument shares the folder lock that
 * LockBatchFolder and the tidying take exclusively, which shuts single edits out of whole-batch
 * work.
 */
#include "docstore/BatchRecovery.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace ll::docstore {
namespace {

// ParseJournal compares this byte for byte with the first line. With another value, journals
// already on disk no longer parse and TidyBatchFolder drops their change.
const QByteArray kJournalMagic = "ledgerline-publish 1";

void Log(const QString& message) {
    core::WriteLog("BatchRecovery-" + message, core::AppTitle);
}

// A plain file name of the folder: what a journal may name.
bool IsPlainName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') &&
           !name.contains(QChar(0));
}

// Holds bare file names without a folder; CarryOut joins them to the folder it is given.
struct Journal {
    std::vector<std::pair<QString, QString>> renames;
    QStringList removals;
};

// One staged file and one removal give four lines, with tabs between the fields: the magic,
// "rename .A.tif.Ab12Cd A.tif", "remove B.tif" and "end".
QByteArray JournalBytes(const Journal& journal) {
    QByteArray bytes = kJournalMagic + '\n';
    for (const auto& [temp, target] : journal.renames)
        bytes += "rename\t" + temp.toUtf8() + '\t' + target.toUtf8() + '\n';
    for (const QString& name : journal.removals)
        bytes += "remove\t" + name.toUtf8() + '\n';
    return bytes + "end\n";
}

// Nothing for a journal that was not written to its end (it cannot be: it
// is written whole and renamed into place) or names anything outside the
// folder.
std::optional<Journal> ParseJournal(const QByteArray& bytes) {
    const QList<QByteArray> lines = bytes.split('\n');
    // The newline after "end" makes split yield an empty last piece, so "end" sits at size - 2.
    // The shortest journal accepted has no entries and splits into three pieces: the magic, "end"
    // and the empty one.
    if (lines.size() < 3 || lines.front() != kJournalMagic || lines[lines.size() - 2] != "end")
        return std::nullopt;
    Journal journal;
    for (qsizetype i = 1; i < lines.size() - 2; ++i) {
        const QList<QByteArray> fields = lines[i].split('\t');
        if (fields.size() == 3 && fields[0] == "rename") {
            const QString temp = QString::fromUtf8(fields[1]);
            const QString target = QString::fromUtf8(fields[2]);
            if (!IsPlainName(temp) || !IsPlainName(target))
                return std::nullopt;
            journal.renames.emplace_back(temp, target);
        } else if (fields.size() == 2 && fields[0] == "remove" &&
                   IsPlainName(QString::fromUtf8(fields[1]))) {
            journal.removals << QString::fromUtf8(fields[1]);
        } else {
            // One bad line rejects the whole journal, so a change is not carried out in part.
            return std::nullopt;
        }
    }
    return journal;
}

// Carries a journal out; every step may have been done already. Returns the
// removals that failed.
QStringList CarryOut(const QDir& folder, const Journal& journal) {
    QStringList failed;
    // Renames run before removals, so the new documents are in place before the files they replace
    // go.
    for (const auto& [temp, target] : journal.renames) {
        const QString from = folder.filePath(temp);
        if (!core::FileExist(from))
            continue; // renamed before
        if (const core::Result renamed = core::ReplaceWithTempFile(from, folder.filePath(target));
            !renamed)
            failed << target + ": " + renamed.text();
    }
    for (const QString& name : journal.removals) {
        const QString path = folder.filePath(name);
        // exists() follows links and reports a dangling one as absent; the isSymLink test gets
        // such a link removed too. A name that is really gone is no failure, which lets the same
        // journal run twice.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
            if (!QFile::remove(path))
                failed << name;
    }
    return failed;
}

} // namespace

std::optional<core::FileLock> LockBatchFolder(const QString& folder, core::Result* error) {
    auto lock = core::FileLock::OnFolder(folder, core::FileLock::Mode::Exclusive);
    if (!lock && error)
        *error = core::Result::Fail(kBatchBusyText,
                                    folder + " is in use by another program (its lock is held)");
    return lock;
}

std::optional<DocumentLock> LockDocument(const QString& imagePath, core::Result* error) {
    const QString folder = QFileInfo(imagePath).absolutePath();
    // The folder lock comes first: while whole-batch work holds it exclusively, the document lock
    // is not even tried.
    auto batch = core::FileLock::OnFolder(folder, core::FileLock::Mode::Shared);
    if (!batch) {
        if (error)
            *error = core::Result::Fail(
                kBatchBusyText, folder + " is in use by another program (its lock is held)");
        return std::nullopt;
    }
    auto document = core::FileLock::OnFile(imagePath);
    if (!document) {
        if (error)
            *error = core::Result::Fail(kDocumentBusyText,
                                        imagePath + " is being edited by another program");
        return std::nullopt;
    }
    // Members are destroyed in reverse order, so the document's lock is dropped before the shared
    // one on its folder.
    return DocumentLock{std::move(*batch), std::move(*document)};
}

BatchPublish::BatchPublish(QString folder) : folder_(std::move(folder)) {}

// published_ turns true as soon as the journal is written, even if a later step fails; from then
// on the staged files belong to the journal and must not be deleted here.
BatchPublish::~BatchPublish() {
    if (!published_)
        Abandon();
}

QString BatchPublish::Stage(const QString& target) {
    // A folder in the way would stop the publish half-way: refused now,
    // while nothing has changed.
    const QFileInfo existing(target);
    if (existing.isDir() && !existing.isSymLink()) {
        Log("Stage-" + target + " is a folder");
        return {};
    }
    // Publish keeps only the file names, so target has to lie directly in the batch folder or
    // CarryOut would look for it in the wrong place.
    const QString temp = core::CreateTempFileBeside(target);
    if (!temp.isEmpty())
        renames_.emplace_back(temp, target);
    return temp;
}

// Removals follow the renames, so a path that is also a staged target would lose its new file.
void BatchPublish::RemoveOnPublish(const QString& path) {
    removals_ << path;
}

void BatchPublish::Abandon() {
    for (const auto& [temp, target] : renames_)
        QFile::remove(temp);
    renames_.clear();
}

core::Result BatchPublish::Publish() {
    const QDir folder(folder_);
    Journal journal;
    for (const auto& [temp, target] : renames_)
        journal.renames.emplace_back(QFileInfo(temp).fileName(), QFileInfo(target).fileName());
    for (const QString& path : removals_)
        journal.removals << QFileInfo(path).fileName();
    const QString journalPath = folder.filePath(kPublishJournalName);
    // Up to here only temporary files were added. A failure leaves published_ false, and the
    // destructor clears them away.
    if (const core::Result written = core::WriteFileAtomically(journalPath, JournalBytes(journal));
        !written) {
        Log("Publish-" + journalPath + ": " + written.text());
        return written.failure().Under(journalPath);
    }
    // Set before the first rename, so that no exit from here on lets the destructor delete files
    // the journal names.
    published_ = true;
    const QStringList failed = CarryOut(folder, journal);
    QFile::remove(journalPath);
    if (!failed.isEmpty()) {
        Log("Publish-not done: " + failed.join(", "));
        return core::Result::Fail({}, "not done in " + folder_ + ": " + failed.join(", "));
    }
    return core::Result::Ok();
}

// ".A.tif.Ab12Cd" and "A.tif.db.Ab12Cd" match, while "A.tif" and "A.tif.db" do not. "A.tif.dbnew"
// does not match either: it may hold an edit worth finishing, so TidyBatchFolder treats it
// separately.
bool IsLeftoverFileName(const QString& name) {
    // Our temporary files are hidden and carry one random tag, or two for
    // a temporary of a temporary (".A.tif.Ab12Cd.Xy34Zw", "..A.tif.Ab12Cd.Xy34Zw").
    static const QRegularExpression leftover(
        QStringLiteral("^(?:\\.\\.?[^/]+\\.tif(?:\\.db|\\.dbnew)?(?:\\.[A-Za-z0-9]{6}){1,2}"
                       "|[^/]+\\.tif\\.(?:db|dbnew)\\.[A-Za-z0-9]{6}" // Qt's save file
                       "|[^/]+\\.tif\\.dbbak"                         // older releases
                       "|\\.[^/]+\\.tif\\.lock)$"));                  // a document lock
    return leftover.match(name).hasMatch();
}

int TidyBatchFolder(const QString& folder) {
    // Another program at work here may own every temporary file: leave them.
    auto lock = core::FileLock::OnFolder(folder, core::FileLock::Mode::Exclusive, 0);
    if (!lock)
        return 0;
    const QDir dir(folder);
    int tidied = 0;

    const QString journalPath = dir.filePath(kPublishJournalName);
    if (core::FileExist(journalPath)) {
        QFile file(journalPath);
        std::optional<Journal> journal;
        // Anything but a regular file is not opened and counts as unreadable. The read stops at 16
        // << 20 = 16777216 bytes; a longer file loses its closing "end" line that way.
        if (core::RegularFileExist(journalPath) && file.open(QIODevice::ReadOnly))
            journal = ParseJournal(file.read(16 << 20));
        file.close();
        if (journal) {
            const QStringList failed = CarryOut(dir, *journal);
            Log("TidyBatchFolder-an interrupted change of " + folder + " was completed" +
                (failed.isEmpty() ? QString() : "; not done: " + failed.join(", ")));
        } else {
            Log("TidyBatchFolder-" + journalPath + " cannot be read; its change is dropped");
        }
        QFile::remove(journalPath);
        ++tidied;
    }

    // Listed after the journal was carried out, so renamed files appear under their final names.
    // Hidden is needed because most leftovers start with a dot.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Interrupted document edits: completed or forgotten by opening them.
    for (const QString& name : names) {
        if (!name.endsWith(u".tif.dbnew"))
            continue;
        // ".dbnew" is six characters long, so "A.tif.dbnew" leads to the image "A.tif".
        const QString image = dir.filePath(name.chopped(QStringLiteral(".dbnew").size()));
        if (core::FileExist(image))
            static_cast<void>(DocumentSession::Open(image));
        // What Open returned does not matter; whether the file is still there tells if the edit
        // was settled.
        if (core::FileExist(dir.filePath(name)))
            QFile::remove(dir.filePath(name)); // its image is gone, or it could not be read
        ++tidied;
    }
    // The list may name files that the loop above already removed; remove() then returns false and
    // they are not counted twice.
    for (const QString& name : names)
        if (IsLeftoverFileName(name) && QFile::remove(dir.filePath(name)))
            ++tidied;
    tidied += RecycleArea(folder).RemoveLeftovers();
    return tidied;
}

} // namespace ll::docstore
