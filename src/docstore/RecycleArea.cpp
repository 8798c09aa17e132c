#include "docstore/RecycleArea.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/BatchContext.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/NameRules.h"
#include "docstore/BatchRecovery.h"
#include "docstore/DocumentNames.h"
#include "docstore/DocumentSession.h"
#include "docstore/Sidecar.h"
#include "imaging/ImageProcess.h"
#include "imaging/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace ll::docstore {
namespace {

const QString kEntryFileName = QStringLiteral("entry.xml");
const QString kPageFileName = QStringLiteral("page.tif");
const QString kDocumentFileName = QStringLiteral("document.tif");
// Hidden names inside the area: an entry being made, an entry being removed.
const QString kMakingPrefix = QStringLiteral(".new-");
const QString kRemovingPrefix = QStringLiteral(".gone-");

void Log(const QString& message) {
    core::WriteLog(QStringLiteral("RecycleArea-") + message, core::AppTitle);
}

core::Result Fail(const QString& message, const QString& detail) {
    Log(detail);
    return core::Result::Fail(message, detail);
}

// The operator's message over a cause that keeps its kind.
core::Result Fail(const QString& message, const QString& what, const core::Failure& cause) {
    const core::Failure told = cause.Under(what).Within(message);
    Log(told.detail);
    return told;
}

fs::path ToFs(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

const struct {
    RecycleReason reason;
    const char16_t* text;
} kReasons[] = {
    {RecycleReason::DeletedPage, u"删除页"},
    {RecycleReason::BlankPage, u"空白页"},
    {RecycleReason::DeletedDocument, u"删除文档"},
    {RecycleReason::Split, u"分割"},
    {RecycleReason::Merge, u"合并"},
};

// A name the area gives its entries: one plain, visible folder name.
bool IsEntryName(const QString& id) {
    return !id.isEmpty() && !id.startsWith(u'.') && !id.contains(u'/') && !id.contains(QChar(0));
}

struct EntryInfo {
    QString document;
    int page = 0;
    QDateTime when;
    RecycleReason why = RecycleReason::DeletedPage;
};

QByteArray EntryBytes(const EntryInfo& info) {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("RecycleEntry"));
    xml.writeAttribute(QStringLiteral("Document"), info.document);
    xml.writeAttribute(QStringLiteral("Page"), QString::number(info.page));
    xml.writeAttribute(QStringLiteral("When"), info.when.toString(Qt::ISODateWithMs));
    xml.writeAttribute(QStringLiteral("Why"), RecycleReasonText(info.why));
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

std::optional<EntryInfo> ParseEntry(const QByteArray& bytes) {
    QXmlStreamReader xml(bytes);
    if (!xml.readNextStartElement() || xml.name() != u"RecycleEntry")
        return std::nullopt;
    const QXmlStreamAttributes a = xml.attributes();
    EntryInfo info;
    bool ok = false;
    info.document = a.value(QLatin1String("Document")).toString();
    info.page = a.value(QLatin1String("Page")).toInt(&ok);
    info.when = QDateTime::fromString(a.value(QLatin1String("When")).toString(), Qt::ISODateWithMs);
    const std::optional<RecycleReason> why =
        RecycleReasonFromText(a.value(QLatin1String("Why")).toString());
    if (!ok || info.page < 0 || info.document.isEmpty() || !info.when.isValid() || !why)
        return std::nullopt;
    info.why = *why;
    return info;
}

// A hard link where the file system has them (the original leaves the batch
// right afterwards), else a copy.
core::Result LinkOrCopy(const QString& from, const QString& to) {
    std::error_code ec;
    fs::create_hard_link(ToFs(from), ToFs(to), ec);
    if (!ec)
        return {};
    ec.clear();
    fs::copy_file(ToFs(from), ToFs(to), ec);
    if (ec)
        return core::Fail(core::FailKind::WriteFailed,
                          from + ": " + QString::fromLocal8Bit(ec.message().c_str()));
    return {};
}

// The new name an entry being made takes: its time and a random tag, so the
// entries of one second stay apart.
QString NewEntryName(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
           QString::number(QRandomGenerator::global()->bounded(0x10000), 16)
               .rightJustified(4, u'0');
}

} // namespace

QString RecycleReasonText(RecycleReason reason) {
    for (const auto& r : kReasons)
        if (r.reason == reason)
            return QString::fromUtf16(r.text);
    return {};
}

std::optional<RecycleReason> RecycleReasonFromText(const QString& text) {
    for (const auto& r : kReasons)
        if (text == QString::fromUtf16(r.text))
            return r.reason;
    return std::nullopt;
}

RecycleArea::RecycleArea(QString batchFolder) : batchFolder_(std::move(batchFolder)) {}

RecycleArea RecycleArea::ForDocument(const QString& imagePath) {
    return RecycleArea(QFileInfo(imagePath).absolutePath());
}

QString RecycleArea::Path() const {
    return batchFolder_ + core::kSeparator + kRecycleFolderName;
}

namespace {

// Makes one entry: `fill` writes its files into a hidden folder of the area,
// then the description is written and the folder renamed to the entry's
// name. On failure nothing of it stays.
core::Result MakeEntry(const QString& area, const EntryInfo& info,
                       const std::function<core::Result(const QDir& folder)>& fill, QString* id) {
    const QString what = QStringLiteral("Add-%1 page %2 of %3: ")
                             .arg(RecycleReasonText(info.why))
                             .arg(info.page)
                             .arg(info.document);
    if (!QDir().mkpath(area))
        return Fail(kRecycleAddFailedText, what + "the folder " + area + " cannot be made");
    QTemporaryDir making(area + core::kSeparator + kMakingPrefix + QStringLiteral("XXXXXX"));
    if (!making.isValid())
        return Fail(kRecycleAddFailedText,
                    what + "no folder can be made in " + area + ": " + making.errorString());
    const QDir folder(making.path());
    if (const core::Result filled = fill(folder); !filled)
        return Fail(kRecycleAddFailedText, what.chopped(2), filled.failure());
    // Read back before it counts: a description no reader takes would lose
    // what it describes.
    const QByteArray bytes = EntryBytes(info);
    const std::optional<EntryInfo> back = ParseEntry(bytes);
    if (!back || back->document != info.document)
        return Fail(kRecycleAddFailedText, what + "the description cannot be written");
    if (const core::Result written =
            core::WriteFileAtomically(folder.filePath(kEntryFileName), bytes);
        !written)
        return Fail(kRecycleAddFailedText, what.chopped(2), written.failure());
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = NewEntryName(info.when);
        const QString target = area + core::kSeparator + name;
        // Renaming never replaces an entry of the same name.
        if (QFileInfo::exists(target) || !QDir().rename(making.path(), target))
            continue;
        making.setAutoRemove(false);
        if (id)
            *id = name;
        return core::Result::Ok();
    }
    return Fail(kRecycleAddFailedText, what + "the entry cannot be named in " + area);
}

} // namespace

core::Result RecycleArea::AddPages(const QString& document, const QString& imagePath,
                                   const std::vector<RecycledPage>& pages, RecycleReason why,
                                   QStringList* ids) const {
    QStringList made;
    const QDateTime now = QDateTime::currentDateTime();
    for (const RecycledPage& page : pages) {
        const auto fill = [&](const QDir& folder) {
            // The page as it is stored: its compressed data, not decoded.
            const QString picture = folder.filePath(kPageFileName);
            const core::Result copied =
                imaging::ComposeTiffFile(picture, {{imagePath, page.Number}});
            if (!copied || !page.Record)
                return copied;
            Document record;
            record.DocumentID = document;
            auto kept = std::make_shared<Page>(*page.Record);
            kept->PageNo = QStringLiteral("1");
            record.AddPage(std::move(kept), -1);
            return WriteSidecarFile(SidecarFileFor(picture), record);
        };
        QString id;
        const core::Result added = MakeEntry(Path(), {document, page.Number, now, why}, fill, &id);
        if (!added) {
            for (const QString& gone : std::as_const(made))
                static_cast<void>(Forget(gone));
            return added;
        }
        made << id;
    }
    if (ids)
        *ids = made;
    return core::Result::Ok();
}

core::Result RecycleArea::AddImage(const QString& document, int number, const imaging::Image& page,
                                   RecycleReason why, QString* id) const {
    const auto fill = [&](const QDir& folder) {
        // The encoding a scanned page gets when it is stored.
        const core::Result saved =
            imaging::SaveCurrentImage(page, folder.filePath(kPageFileName), true, false);
        return saved ? saved : core::Result(saved.failure().Under("the page could not be written"));
    };
    return MakeEntry(Path(), {document, number, QDateTime::currentDateTime(), why}, fill, id);
}

core::Result RecycleArea::AddDocument(const QString& imagePath, RecycleReason why,
                                      QString* id) const {
    const QString document = core::FileBaseName(imagePath).value_or(QString());
    if (!core::RegularFileExist(imagePath))
        return Fail(kRecycleAddFailedText, "Add-no document image " + imagePath);
    const auto fill = [&](const QDir& folder) {
        const QString picture = folder.filePath(kDocumentFileName);
        if (core::Result linked = LinkOrCopy(imagePath, picture); !linked)
            return linked;
        const QString sidecar = SidecarFileFor(imagePath);
        return core::RegularFileExist(sidecar) ? LinkOrCopy(sidecar, SidecarFileFor(picture))
                                               : core::Result::Ok();
    };
    return MakeEntry(Path(), {document, 0, QDateTime::currentDateTime(), why}, fill, id);
}

std::optional<RecycleEntry> RecycleArea::Find(const QString& id) const {
    if (!IsEntryName(id))
        return std::nullopt;
    const QString folder = Path() + core::kSeparator + id;
    if (!QFileInfo(folder).isDir())
        return std::nullopt;
    const QString description = folder + core::kSeparator + kEntryFileName;
    QFile file(description);
    std::optional<EntryInfo> info;
    if (core::RegularFileExist(description) && file.open(QIODevice::ReadOnly))
        info = ParseEntry(file.read(64 << 10));
    if (!info) {
        Log("Read-" + folder + " has no readable " + kEntryFileName + "; passed over");
        return std::nullopt;
    }
    RecycleEntry entry;
    entry.Id = id;
    entry.Document = info->document;
    entry.Page = info->page;
    entry.When = info->when;
    entry.Why = info->why;
    entry.PicturePath =
        folder + core::kSeparator + (info->page > 0 ? kPageFileName : kDocumentFileName);
    if (!core::RegularFileExist(entry.PicturePath)) {
        Log("Read-" + folder + " lacks its image " + entry.PicturePath + "; passed over");
        return std::nullopt;
    }
    return entry;
}

std::vector<RecycleEntry> RecycleArea::List() const {
    std::vector<RecycleEntry> entries;
    // Hidden folders are entries being made or removed.
    for (const QString& name : QDir(Path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (std::optional<RecycleEntry> entry = Find(name))
            entries.push_back(std::move(*entry));
    std::sort(entries.begin(), entries.end(), [](const RecycleEntry& a, const RecycleEntry& b) {
        return std::tie(a.When, a.Document, a.Page, a.Id) <
               std::tie(b.When, b.Document, b.Page, b.Id);
    });
    return entries;
}

core::Result RecycleArea::RestorePage(const QString& id, const QString& targetImagePath,
                                      int position) const {
    core::Expected<DocumentSession> target = DocumentSession::Open(targetImagePath);
    if (!target)
        return Fail(kRecycleRestorePageFailedText, "RestorePage-cannot open " + targetImagePath,
                    target.failure());
    return RestorePage(id, *target, position);
}

core::Result RecycleArea::RestorePage(const QString& id, DocumentSession& target,
                                      int position) const {
    const std::optional<RecycleEntry> entry = Find(id);
    if (!entry)
        return Fail(kRecycleEntryMissingText, "RestorePage-no entry " + id + " in " + Path());
    if (entry->IsDocument())
        return Fail(kRecycleRestorePageFailedText,
                    "RestorePage-" + id + " holds the whole document " + entry->Document);
    if (position < 1 || position > target.PageCount() + 1)
        return Fail(kRecycleRestorePageFailedText,
                    QStringLiteral("RestorePage-position %1 is outside 1..%2 of %3")
                        .arg(position)
                        .arg(target.PageCount() + 1)
                        .arg(target.ImagePath()));
    std::vector<Page> records;
    const QString sidecar = SidecarFileFor(entry->PicturePath);
    if (core::FileExist(sidecar))
        if (const std::optional<Document> kept = ReadSidecarFile(sidecar, entry->Document);
            kept && kept->PageCount() == 1)
            records.push_back(*kept->GetPage(1));
    const core::Result restored =
        target.InsertRecordedPages(entry->PicturePath, std::int16_t(position), records);
    if (!restored) {
        // The store's own words (a busy or changed document) say more.
        const QString detail =
            "RestorePage-" + id + " into " + target.ImagePath() + ": " + restored.detail();
        Log(detail);
        return core::Result::Fail(restored.message().isEmpty() ? kRecycleRestorePageFailedText
                                                               : restored.message(),
                                  detail);
    }
    // The page is back; an entry that cannot go only stays listed.
    if (const core::Result gone = Forget(id); !gone)
        Log("RestorePage-" + id + " was restored but stays in the area: " + gone.detail());
    return core::Result::Ok();
}

DocumentRestore RecycleArea::RestoreDocument(const QString& id, const QString& newName) const {
    DocumentRestore out;
    const auto fail = [&out](const QString& message, const QString& detail) {
        out.Result = Fail(message, "RestoreDocument-" + detail);
        return out;
    };
    const std::optional<RecycleEntry> entry = Find(id);
    if (!entry)
        return fail(kRecycleEntryMissingText, "no entry " + id + " in " + Path());
    if (!entry->IsDocument())
        return fail(kRecycleRestoreDocumentFailedText, id + " holds a page, not a whole document");
    out.Name = newName.isEmpty() ? entry->Document : core::TrimName(newName);
    if (!IsUsableNewDocumentName(out.Name))
        return fail(kNewNameUnusableText.arg(out.Name), "unusable name " + out.Name);
    const core::BatchContext batch(batchFolder_);
    // The new files arrive together, and nobody takes the name meanwhile.
    core::Result busy;
    const auto lock = LockBatchFolder(batchFolder_, &busy);
    if (!lock)
        return fail(busy.message(), busy.detail());
    if (DocumentNameTaken(batch, out.Name)) {
        out.NameTaken = true;
        return fail(kNewNameTakenText.arg(out.Name),
                    "the batch holds a document named " + out.Name);
    }
    BatchPublish publish(batchFolder_);
    const QString image = publish.Stage(batch.DocumentImagePath(out.Name));
    std::error_code ec;
    if (!image.isEmpty())
        fs::copy_file(ToFs(entry->PicturePath), ToFs(image), fs::copy_options::overwrite_existing,
                      ec);
    if (image.isEmpty() || ec)
        return fail(kRecycleRestoreDocumentFailedText,
                    entry->PicturePath + " cannot be copied into " + batchFolder_ +
                        (ec ? ": " + QString::fromLocal8Bit(ec.message().c_str()) : QString()));
    const QString keptRecords = SidecarFileFor(entry->PicturePath);
    if (core::FileExist(keptRecords)) {
        std::optional<Document> records = ReadSidecarFile(keptRecords, out.Name);
        if (records) {
            // The records describe the copy as it arrives.
            FingerprintRecords(image, *records);
            const QString sidecar = publish.Stage(batch.SidecarPath(out.Name));
            const core::Result saved = sidecar.isEmpty()
                                           ? core::Result::Fail({}, "no temporary file")
                                           : WriteSidecarFile(sidecar, *records);
            if (!saved)
                return fail(kRecycleRestoreDocumentFailedText,
                            "the page records of " + out.Name +
                                " were not written: " + saved.text());
        }
    }
    if (const core::Result done = publish.Publish(); !done)
        return fail(kRecycleRestoreDocumentFailedText, done.detail());
    if (const core::Result gone = Forget(id); !gone)
        Log("RestoreDocument-" + id + " was restored but stays in the area: " + gone.detail());
    out.Result = core::Result::Ok();
    return out;
}

core::Result RecycleArea::Forget(const QString& id) const {
    const QString folder = Path() + core::kSeparator + id;
    if (!IsEntryName(id) || !QFileInfo(folder).isDir())
        return Fail(kRecycleEntryMissingText, "Forget-no entry " + id + " in " + Path());
    // Out of the list at once, then removed.
    const QString removing = Path() + core::kSeparator + kRemovingPrefix + id;
    const QString victim = QDir().rename(folder, removing) ? removing : folder;
    if (const core::Result removed = core::FolderDelete(victim); !removed)
        return Fail(kRecycleForgetFailedText, "Forget-" + removed.message());
    return core::Result::Ok();
}

core::Result RecycleArea::Empty() const {
    const QFileInfo area(Path());
    if (!area.exists() && !area.isSymLink())
        return core::Result::Ok();
    if (const core::Result removed = core::FolderDelete(Path()); !removed)
        return Fail(kRecycleEmptyFailedText, "Empty-" + removed.message());
    return core::Result::Ok();
}

int RecycleArea::RemoveLeftovers() const {
    int removed = 0;
    const QDir area(Path());
    for (const QString& name : area.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
        if ((name.startsWith(kMakingPrefix) || name.startsWith(kRemovingPrefix)) &&
            core::FolderDelete(area.filePath(name)))
            ++removed;
    return removed;
}

} // namespace ll::docstore
