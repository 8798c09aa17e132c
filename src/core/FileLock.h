#pragma once

#include <QString>
#include <memory>
#include <optional>

namespace ll::core {

// An advisory lock between processes (flock), held while the object lives.
// Programs that edit the same batch (the window and a script, say) take it
// around every change, so one never works on what the other is rewriting.
// The kernel drops the lock when its holder dies, so a killed program never
// blocks the next one.
//
// Within one process the holds of the same lock are counted, not taken
// again: an operation that holds its batch may open and edit a document of
// it. (A thread does not exclude another thread of its process; the
// document store's own rules keep one editor per document in a process.)
class FileLock {
public:
    enum class Mode { Shared, Exclusive };

    // How long a lock is waited for before the operation gives up.
    static constexpr int kDefaultWaitMs = 2000;

    // The lock of a folder (a batch): taken on the folder itself, so it
    // leaves no file behind. Shared by the editors of single documents,
    // exclusive for work on the whole folder.
    static std::optional<FileLock> OnFolder(const QString& folder, Mode mode,
                                            int waitMs = kDefaultWaitMs);

    // The folder's exclusive lock only when nobody holds the folder, this
    // process included (OnFolder counts the holds of this process instead),
    // taken at once or not at all. For work that must not run beside any
    // other in the folder, such as removing a killed program's leftovers.
    static std::optional<FileLock> OnFolderIfIdle(const QString& folder);

    // The exclusive lock of one file (a document), taken on the lock file
    // LockFileFor(path), which exists only while the lock is held (a killed
    // holder leaves it; it is then free to take and is removed by the next
    // holder).
    static std::optional<FileLock> OnFile(const QString& path, int waitMs = kDefaultWaitMs);

    // "." + the file's name + ".lock" beside it.
    static QString LockFileFor(const QString& path);

    FileLock(FileLock&&) noexcept;
    FileLock& operator=(FileLock&&) noexcept;
    ~FileLock();

    struct Hold; // the process's hold of one lock, counted

private:
    explicit FileLock(std::shared_ptr<Hold> hold);
    void Release();

    std::shared_ptr<Hold> hold_;
};

} // namespace ll::core
