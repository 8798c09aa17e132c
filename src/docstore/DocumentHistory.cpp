#include "docstore/DocumentHistory.h"

#include "core/AppGlobals.h"
#include "core/AtomicFile.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "docstore/DocumentSession.h"
#include "docstore/RecycleArea.h"
#include "docstore/Sidecar.h"
#include "imaging/Ocr.h"
#include "imaging/TiffFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace ll::docstore {
namespace {

void Log(const QString& text) {
    core::WriteLog(QStringLiteral("DocumentHistory-") + text, core::AppTitle);
}

// The same pages in the same order with the same marks (recognised text
// aside: it follows the pages, not the operator's steps).
bool SameState(const Document& a, const Document& b) {
    if (a.PageCount() != b.PageCount())
        return false;
    const std::vector<PagePtr> pa = a.Pages(), pb = b.Pages();
    for (std::size_t i = 0; i < pa.size(); ++i) {
        const Page &x = *pa[i], &y = *pb[i];
        if (x.Fingerprint.isEmpty() || x.Fingerprint != y.Fingerprint ||
            x.IsBlankPage != y.IsBlankPage || x.RemarkValue != y.RemarkValue ||
            x.BarcodeValue != y.BarcodeValue)
            return false;
    }
    return true;
}

QHash<QString, int> FingerprintCounts(const Document& doc) {
    QHash<QString, int> counts;
    for (const PagePtr& page : doc.Pages())
        ++counts[page->Fingerprint];
    return counts;
}

// The session's records, each with the fingerprint of its page (records
// made afresh get theirs with the document's first change only).
Document WithFingerprints(const DocumentSession& session) {
    const Document& held = session.Record();
    Document records;
    records.DocumentID = held.DocumentID;
    records.DocType = held.DocType;
    records.ImageStamp = held.ImageStamp;
    std::vector<QString> prints;
    const std::vector<PagePtr> pages = held.Pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        auto page = std::make_shared<Page>(*pages[i]); // the session's records stay as they are
        if (page->Fingerprint.isEmpty()) {
            if (prints.empty())
                prints = PageFingerprints(session.ImagePath());
            if (i < prints.size())
                page->Fingerprint = prints[i];
        }
        records.AddPage(std::move(page), -1);
    }
    return records;
}

bool IsDeletion(const QString& label) {
    return label == kDeletePageStep || label == kDeleteMarkedPagesStep;
}

bool IsRestore(const QString& label) {
    return label == kRestorePageStep;
}

// The records of `from` whose pages `to` does not hold, with their positions.
std::vector<RecycledPage> Leaving(const Document& from, const Document& to) {
    QHash<QString, int> staying = FingerprintCounts(to);
    std::vector<RecycledPage> leaving;
    const std::vector<PagePtr> pages = from.Pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        int& left = staying[pages[i]->Fingerprint];
        if (left > 0)
            --left;
        else
            leaving.push_back({int(i) + 1, *pages[i]});
    }
    return leaving;
}

} // namespace

QString DocumentHistory::FolderFor(const QString& imagePath) {
    const QFileInfo image(imagePath);
    return image.absolutePath() + QStringLiteral("/.history/") +
           core::FileBaseName(imagePath).value_or(image.fileName());
}

DocumentHistory::DocumentHistory(QString imagePath)
    : imagePath_(std::move(imagePath)), folder_(FolderFor(imagePath_)) {}

QString DocumentHistory::IndexPath() const {
    return folder_ + QStringLiteral("/steps.json");
}

QString DocumentHistory::RecordsPath(int id, bool after) const {
    return folder_ + QStringLiteral("/%1.%2.db").arg(id).arg(after ? "after" : "before");
}

QString DocumentHistory::LinkPath() const {
    return folder_ + QStringLiteral("/before.tif");
}

QString DocumentHistory::StoredPagePath(const QString& fingerprint) const {
    const QByteArray digest =
        QCryptographicHash::hash(fingerprint.toUtf8(), QCryptographicHash::Sha1).toHex();
    return folder_ + QStringLiteral("/pages/") + QString::fromLatin1(digest) +
           QStringLiteral(".tif");
}

bool DocumentHistory::SaveIndex() {
    QJsonArray steps;
    for (const Step& step : steps_)
        steps.append(QJsonObject{{"id", step.id},
                                 {"label", step.label},
                                 {"group", QString::number(step.group)},
                                 {"open", step.open}});
    const QJsonObject index{{"applied", int(applied_)}, {"next", nextId_}, {"steps", steps}};
    const core::Result written =
        QDir().mkpath(folder_)
            ? core::WriteFileAtomically(IndexPath(), QJsonDocument(index).toJson())
            : core::Fail(core::FailKind::WriteFailed, "the folder cannot be made");
    if (!written) {
        Log(QStringLiteral("SaveIndex-") + IndexPath() + QStringLiteral(": ") + written.text());
        return false;
    }
    return true;
}

bool DocumentHistory::ReadIndex() {
    steps_.clear();
    applied_ = 0;
    nextId_ = 1;
    QFile file(IndexPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject index = QJsonDocument::fromJson(file.readAll()).object();
    for (const QJsonValue& value : index.value("steps").toArray()) {
        const QJsonObject o = value.toObject();
        Step step{o.value("id").toInt(), o.value("label").toString(),
                  o.value("group").toString().toULongLong(), o.value("open").toBool()};
        if (step.id < 1 || (!steps_.empty() && step.id <= steps_.back().id))
            return false;
        steps_.push_back(step);
    }
    const int applied = index.value("applied").toInt(-1);
    nextId_ = index.value("next").toInt(0);
    if (applied < 0 || std::size_t(applied) > steps_.size() ||
        (!steps_.empty() && nextId_ <= steps_.back().id) || nextId_ < 1) {
        steps_.clear();
        return false;
    }
    applied_ = std::size_t(applied);
    return true;
}

std::optional<Document> DocumentHistory::ReadRecords(int id, bool after) const {
    if (!QFileInfo(RecordsPath(id, after)).isFile())
        return std::nullopt;
    return ReadSidecarFile(RecordsPath(id, after), QString());
}

bool DocumentHistory::WriteRecords(int id, bool after, const Document& records) {
    if (!QDir().mkpath(folder_))
        return false;
    const core::Result written = WriteSidecarFile(RecordsPath(id, after), records);
    if (!written)
        Log(QStringLiteral("WriteRecords-") + written.text());
    return bool(written);
}

bool DocumentHistory::StorePage(const QString& fingerprint, const QString& file, int page) {
    const QString stored = StoredPagePath(fingerprint);
    if (QFileInfo::exists(stored))
        return true;
    // Only the page the fingerprint names is kept under it (after a crash
    // the file may number its pages otherwise than the records).
    if (imaging::StoredPageKey(file, page) != fingerprint) {
        const std::vector<QString> keys = imaging::StoredPageKeys(file);
        const auto found = std::find(keys.begin(), keys.end(), fingerprint);
        if (found == keys.end()) {
            Log(QStringLiteral("StorePage-%1 holds no page %2").arg(file, fingerprint));
            return false;
        }
        page = int(found - keys.begin()) + 1;
    }
    if (!QDir().mkpath(QFileInfo(stored).absolutePath())) {
        Log(QStringLiteral("StorePage-no folder for ") + stored);
        return false;
    }
    const core::Result copied = imaging::ComposeTiffFile(stored, {{file, page}});
    if (!copied)
        Log(QStringLiteral("StorePage-page %1 of %2: %3").arg(page).arg(file, copied.text()));
    return bool(copied);
}

bool DocumentHistory::StoreLeaving(const Document& from, const QString& file, const Document& to) {
    QHash<QString, int> staying = FingerprintCounts(to);
    const std::vector<PagePtr> pages = from.Pages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString& fingerprint = pages[i]->Fingerprint;
        if (fingerprint.isEmpty()) {
            Log(QStringLiteral("StoreLeaving-page %1 of %2 has no fingerprint")
                    .arg(i + 1)
                    .arg(file));
            return false; // a page we could not tell again
        }
        int& left = staying[fingerprint];
        if (left > 0)
            --left;
        else if (!StorePage(fingerprint, file, int(i) + 1))
            return false;
    }
    return true;
}

bool DocumentHistory::CloseOpenStep(const DocumentSession& session) {
    if (steps_.empty() || !steps_.back().open)
        return true;
    if (!WriteRecords(steps_.back().id, true, session.Record()))
        return false;
    steps_.back().open = false;
    return SaveIndex();
}

void DocumentHistory::DropSteps(std::size_t first) {
    for (std::size_t i = first; i < steps_.size(); ++i) {
        core::FileDelete(RecordsPath(steps_[i].id, false));
        core::FileDelete(RecordsPath(steps_[i].id, true));
    }
    steps_.resize(std::min(first, steps_.size()));
    applied_ = std::min(applied_, steps_.size());
    SaveIndex();
    CollectStoredPages();
}

void DocumentHistory::DropOldest() {
    if (steps_.size() <= std::size_t(kMaxSteps))
        return;
    const std::size_t drop = steps_.size() - std::size_t(kMaxSteps);
    for (std::size_t i = 0; i < drop; ++i) {
        core::FileDelete(RecordsPath(steps_[i].id, false));
        core::FileDelete(RecordsPath(steps_[i].id, true));
    }
    steps_.erase(steps_.begin(), steps_.begin() + std::ptrdiff_t(drop));
    applied_ = applied_ > drop ? applied_ - drop : 0;
    SaveIndex();
    CollectStoredPages();
}

void DocumentHistory::CollectStoredPages() {
    // Only pages some step still leads to are kept.
    QSet<QString> needed;
    for (const Step& step : steps_)
        for (bool after : {false, true})
            if (std::optional<Document> records = ReadRecords(step.id, after))
                for (const PagePtr& page : records->Pages())
                    needed.insert(QFileInfo(StoredPagePath(page->Fingerprint)).fileName());
    const QDir pages(folder_ + QStringLiteral("/pages"));
    for (const QString& name : pages.entryList(QDir::Files))
        if (!needed.contains(name))
            core::FileDelete(pages.filePath(name));
}

void DocumentHistory::Forget(const QString& why) {
    if (!steps_.empty() || QFileInfo::exists(folder_))
        Log(QStringLiteral("Forget-%1: %2").arg(imagePath_, why));
    Clear();
}

void DocumentHistory::Clear() {
    steps_.clear();
    applied_ = 0;
    started_ = false;
    beforeEdit_.reset();
    if (QFileInfo::exists(folder_))
        if (const core::Result removed = core::FolderDelete(folder_); !removed)
            Log(QStringLiteral("Clear-") + removed.text());
}

void DocumentHistory::Load(const DocumentSession& session) {
    started_ = false;
    beforeEdit_.reset();
    if (!ReadIndex()) {
        if (QFileInfo::exists(folder_))
            Forget(QStringLiteral("the index cannot be read"));
        return;
    }
    const Document& now = session.Record();
    if (!steps_.empty() && steps_.back().open) {
        if (QFileInfo::exists(LinkPath())) {
            // An edit was cut short: it either never reached the document or
            // it did, and only the step's end is missing.
            const std::optional<Document> before = ReadRecords(steps_.back().id, false);
            if (!before)
                return Forget(QStringLiteral("an interrupted step has no records"));
            if (SameState(*before, now)) {
                DropSteps(steps_.size() - 1);
            } else if (!StoreLeaving(*before, LinkPath(), now)) {
                return Forget(QStringLiteral("the pages an interrupted step removed are lost"));
            }
            core::FileDelete(LinkPath());
        }
        if (!CloseOpenStep(session))
            return Forget(QStringLiteral("an open step cannot be closed"));
    }
    if (steps_.empty()) {
        SaveIndex();
        return;
    }
    // An undo or a redo may have changed the document and not the index.
    const auto matches = [&](std::size_t step, bool after) {
        const std::optional<Document> records = ReadRecords(steps_[step].id, after);
        return records && SameState(*records, now);
    };
    if (applied_ > 0 && matches(applied_ - 1, true))
        return;
    if (applied_ == 0 && matches(0, false))
        return;
    if (applied_ > 0 && matches(applied_ - 1, false))
        --applied_;
    else if (applied_ < steps_.size() && matches(applied_, true))
        ++applied_;
    else
        return Forget(QStringLiteral("the document changed elsewhere"));
    SaveIndex();
}

void DocumentHistory::Begin(const DocumentSession& session, const QString& label,
                            std::uint64_t group) {
    started_ = false;
    beforeEdit_.reset();
    // A document made by this edit (a scan's first page) has no state to go
    // back to; nor has the rest of that scan.
    if (session.PageCount() == 0) {
        unrecordedGroup_ = group;
        return;
    }
    if (group != 0 && group == unrecordedGroup_)
        return;
    // The next edit of a run asked for as one step (the pages of a scan, a
    // drag of several pages) adds to the open step.
    const bool continuing = group != 0 && applied_ == steps_.size() && !steps_.empty() &&
                            steps_.back().open && steps_.back().group == group;
    Document before = WithFingerprints(session);
    if (!continuing) {
        if (applied_ == steps_.size() && !CloseOpenStep(session))
            return Forget(QStringLiteral("the last step cannot be closed"));
        if (applied_ < steps_.size())
            DropSteps(applied_); // what was taken back cannot be done again after a new step
        const Step step{nextId_++, label, group, true};
        if (!WriteRecords(step.id, false, before))
            return Forget(QStringLiteral("the records before the step cannot be kept"));
        steps_.push_back(step);
        applied_ = steps_.size();
    }
    core::FileDelete(LinkPath());
    std::error_code error;
    std::filesystem::create_hard_link(QFile::encodeName(imagePath_).toStdString(),
                                      QFile::encodeName(LinkPath()).toStdString(), error);
    if (error && !QFile::copy(imagePath_, LinkPath()))
        return Forget(QStringLiteral("the pages before the step cannot be kept"));
    if (!continuing && !SaveIndex())
        return Forget(QStringLiteral("the step cannot be written"));
    beforeEdit_ = std::move(before);
    freshStep_ = !continuing;
    started_ = true;
}

void DocumentHistory::End(const DocumentSession& session, bool changed) {
    if (!started_)
        return;
    started_ = false;
    const std::optional<Document> before = std::move(beforeEdit_);
    beforeEdit_.reset();
    if (freshStep_ && (!changed || SameState(*before, session.Record()))) {
        // Nothing changed that could be taken back.
        core::FileDelete(LinkPath());
        core::FileDelete(RecordsPath(steps_.back().id, false));
        steps_.pop_back();
        applied_ = steps_.size();
        SaveIndex();
        return;
    }
    if (changed && !StoreLeaving(*before, LinkPath(), session.Record()))
        return Forget(QStringLiteral("the pages the step removed cannot be kept"));
    core::FileDelete(LinkPath());
    if (!freshStep_)
        return;
    // A run's step stays open for its next edits; its end is written when
    // another step begins, or on the next undo or load.
    if (steps_.back().group == 0 && !CloseOpenStep(session))
        return Forget(QStringLiteral("the records after the step cannot be kept"));
    DropOldest();
}

core::Result DocumentHistory::Move(DocumentSession& session, const Document& expected,
                                   const Document& target, bool recycleLeaving,
                                   bool unrecycleReturning) {
    // Positions are read from the records: they must describe the file.
    if (session.ChangedElsewhere())
        (void)session.Reload();
    const Document now = session.Record();
    if (!SameState(expected, now)) {
        Forget(QStringLiteral("the document is not as the history left it"));
        return core::Result::Fail(kHistoryLostText, QStringLiteral("history of ") + imagePath_ +
                                                        QStringLiteral(" no longer matches"));
    }
    // The pages that leave now are kept, for the way back.
    if (!StoreLeaving(now, imagePath_, target))
        return core::Result::Fail({}, QStringLiteral("the pages of ") + imagePath_ +
                                          QStringLiteral(" could not be kept in the history"));
    QHash<QString, int> position; // a page of the document by fingerprint
    QHash<QString, std::shared_ptr<const imaging::OcrPageText>> texts;
    const std::vector<PagePtr> current = now.Pages();
    for (std::size_t i = 0; i < current.size(); ++i) {
        position.insert(current[i]->Fingerprint, int(i) + 1);
        if (current[i]->Text)
            texts.insert(current[i]->Fingerprint, current[i]->Text);
    }
    std::vector<imaging::TiffPageRef> pages;
    std::vector<Page> records;
    for (const PagePtr& page : target.Pages()) {
        if (const auto at = position.constFind(page->Fingerprint); at != position.constEnd()) {
            pages.push_back({imagePath_, at.value()});
        } else {
            const QString stored = StoredPagePath(page->Fingerprint);
            if (page->Fingerprint.isEmpty() || !QFileInfo(stored).isFile()) {
                Forget(QStringLiteral("a page of the step is missing"));
                return core::Result::Fail(kHistoryLostText, QStringLiteral("a page kept for ") +
                                                                imagePath_ +
                                                                QStringLiteral(" is missing"));
            }
            pages.push_back({stored, 1});
        }
        records.push_back(*page);
        if (!records.back().Text)
            records.back().Text = texts.value(page->Fingerprint);
    }
    // A deletion done again puts its pages in the recycle area as the
    // delete did; taken back, the pages it kept there go (and the reverse
    // for a page put back from there).
    const RecycleArea area = RecycleArea::ForDocument(imagePath_);
    const QString document = session.DocumentID();
    QStringList recycled;
    if (recycleLeaving) {
        if (core::Result kept = area.AddPages(document, imagePath_, Leaving(now, target),
                                              RecycleReason::DeletedPage, &recycled);
            !kept)
            return kept;
    }
    if (core::Result moved = session.RestoreState(pages, std::move(records)); !moved) {
        for (const QString& id : std::as_const(recycled))
            static_cast<void>(area.Forget(id));
        return moved;
    }
    if (unrecycleReturning) {
        QHash<QString, int> returned;
        for (const RecycledPage& page : Leaving(target, now))
            ++returned[page.Record->Fingerprint];
        // The newest entries first: the ones this step's edit made.
        std::vector<RecycleEntry> entries = area.List();
        std::sort(entries.begin(), entries.end(),
                  [](const RecycleEntry& a, const RecycleEntry& b) { return a.When > b.When; });
        for (const RecycleEntry& entry : entries) {
            if (entry.Document != document || entry.Why != RecycleReason::DeletedPage)
                continue;
            int& wanted = returned[imaging::StoredPageKey(entry.PicturePath, 1)];
            if (wanted > 0 && area.Forget(entry.Id).ok())
                --wanted;
        }
    }
    return core::Result::Ok();
}

core::Result DocumentHistory::Undo(DocumentSession& session) {
    if (!CloseOpenStep(session)) {
        Forget(QStringLiteral("the last step cannot be closed"));
        return core::Result::Fail(kHistoryLostText);
    }
    if (applied_ == 0)
        return core::Result::Fail(kNothingToUndoText);
    const int id = steps_[applied_ - 1].id;
    const std::optional<Document> before = ReadRecords(id, false), after = ReadRecords(id, true);
    if (!before || !after) {
        Forget(QStringLiteral("the records of a step are missing"));
        return core::Result::Fail(kHistoryLostText);
    }
    const QString& label = steps_[applied_ - 1].label;
    if (core::Result moved = Move(session, *after, *before, IsRestore(label), IsDeletion(label));
        !moved)
        return moved;
    --applied_;
    SaveIndex();
    return core::Result::Ok();
}

core::Result DocumentHistory::Redo(DocumentSession& session) {
    if (applied_ >= steps_.size())
        return core::Result::Fail(kNothingToRedoText);
    const int id = steps_[applied_].id;
    const std::optional<Document> before = ReadRecords(id, false), after = ReadRecords(id, true);
    if (!before || !after) {
        Forget(QStringLiteral("the records of a step are missing"));
        return core::Result::Fail(kHistoryLostText);
    }
    const QString& label = steps_[applied_].label;
    if (core::Result moved = Move(session, *before, *after, IsDeletion(label), IsRestore(label));
        !moved)
        return moved;
    ++applied_;
    SaveIndex();
    return core::Result::Ok();
}

HistoryState DocumentHistory::State() const {
    HistoryState state;
    state.canUndo = applied_ > 0;
    state.canRedo = applied_ < steps_.size();
    if (state.canUndo)
        state.undoLabel = steps_[applied_ - 1].label;
    if (state.canRedo)
        state.redoLabel = steps_[applied_].label;
    return state;
}

} // namespace ll::docstore
