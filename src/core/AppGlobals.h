#pragma once

#include <QString>
#include <cstdint>
#include <memory>

// Process-wide settings fixed at start-up: the application folder and the
// workspace. The open batch is not among them: the window's batch model owns
// it, and library functions take the batch they work in (BatchContext).
namespace ll::core {

inline constexpr char16_t kSeparator = u'/';

// Caption of the main window and of every message box, second field of every
// log line.
inline QString AppTitle = QStringLiteral("Ledgerline");

// The application folder (no trailing separator): data.ini, Log, Batchs,
// ScannerConfig.xml and the user guide live here.
inline QString AppFolder;

// AppFolder + "/Batchs"; the workspace that holds one folder per batch.
inline QString BatchRoot;

inline const QString kBatchFolderName = QStringLiteral("Batchs");
inline const QString kLogFolderName = QStringLiteral("Log");
inline const QString kScannerConfigName = QStringLiteral("ScannerConfig.xml");
inline const QString kUserGuideName = QStringLiteral("用户使用指南.htm");
// The guide's other pages and its pictures.
inline const QString kUserGuideFolder = QStringLiteral("guide");

// Picks the application folder: the executable's folder when it holds
// ScannerConfig.xml and is writable (a portable install or the build tree);
// otherwise the per-user data folder ($XDG_DATA_HOME, default
// ~/.local/share, then "Ledgerline"), created when missing and seeded from
// `defaultsFolder` (see SeedDefaults).
QString ResolveAppFolder(const QString& executableFolder, const QString& defaultsFolder);

// The shipped defaults of an installed program: <prefix>/share/ledgerline
// beside <prefix>/bin, when it holds ScannerConfig.xml; otherwise empty.
QString InstalledDefaultsFolder(const QString& executableFolder);

// Copies every file of `defaultsFolder` (sub-folders included) that `target`
// lacks; the user guide's files are also refreshed when they differ from the
// shipped ones. The operator's files are never overwritten. Returns false
// when a copy failed.
bool SeedDefaults(const QString& target, const QString& defaultsFolder);

// Sets AppFolder and BatchRoot together (start-up, tests).
void SetAppFolder(const QString& folder);

// Registers a release function that CloseGlobalVariable calls, in ascending
// rank. Registering the same rank again replaces the entry.
void RegisterSharedRelease(int rank, void (*release)() noexcept);

// Releases the shared helpers (page helper, then scanner configuration
// store). Harmless when called again; never throws.
void CloseGlobalVariable();

// A helper object shared by the whole process, created on first use. A rank
// of 0 or more makes CloseGlobalVariable release it (a later use then gets a
// fresh instance); a negative rank keeps it for the whole run.
template <class T, int ReleaseRank = -1> class SharedHelper {
public:
    static T& Get() {
        auto& slot = Slot();
        if (!slot) {
            slot = std::make_unique<T>();
            if constexpr (ReleaseRank >= 0)
                RegisterSharedRelease(ReleaseRank, &Release);
        }
        return *slot;
    }
    static bool Exists() { return Slot() != nullptr; }
    static void Release() noexcept { Slot().reset(); }

private:
    static std::unique_ptr<T>& Slot() {
        static std::unique_ptr<T> slot;
        return slot;
    }
};

} // namespace ll::core
