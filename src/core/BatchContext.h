#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace ll::core {

// The running suffix of generated document names. One per open batch in the
// window (a scan worker and an import may draw from it at once), one per run
// of the command-line tool.
class DocumentNameCounter {
public:
    // The next suffix; nothing once the 16-bit range is used up.
    std::optional<std::int16_t> Take();
    std::int16_t Next() const { return std::int16_t(next_.load()); }
    void Reset(std::int16_t next = 0) { next_.store(next); }

private:
    std::atomic<int> next_{0};
};

// The batch an operation works in: its folder and the counter that names its
// new documents. A small value: workers take a copy, so nothing they do
// depends on what the window has open meanwhile.
class BatchContext {
public:
    // No batch.
    BatchContext() = default;
    // The batch in `folder` (no trailing separator); without a counter the
    // context gets one of its own.
    explicit BatchContext(QString folder, std::shared_ptr<DocumentNameCounter> ids = {});

    const QString& Path() const { return path_; }
    bool IsOpen() const { return !path_.isEmpty(); }
    // The folder's last component; empty for no batch.
    QString Name() const;

    QString DocumentImagePath(const QString& name) const { return FilePath(name, "tif"); }
    // The sidecar always ends in ".tif.db", whatever the document's type.
    QString SidecarPath(const QString& name) const;
    QString FilePath(const QString& name, const QString& extension) const;
    template <class Doc> QString DocumentFilePath(const Doc* doc) const {
        if (!doc)
            return {};
        return FilePath(doc->DocumentID,
                        doc->DocType.isEmpty() ? QStringLiteral("tif") : doc->DocType);
    }
    template <class Doc> QString DocumentSidecarPath(const Doc* doc) const {
        return doc ? SidecarPath(doc->DocumentID) : QString();
    }

    DocumentNameCounter& Ids() const { return *ids_; }
    const std::shared_ptr<DocumentNameCounter>& SharedIds() const { return ids_; }

private:
    QString path_;
    std::shared_ptr<DocumentNameCounter> ids_ = std::make_shared<DocumentNameCounter>();
};

} // namespace ll::core
