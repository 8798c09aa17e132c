/*
 * Checks the release order of shared helpers and the choice and seeding of the application folder,
 * inside a temporary workspace. Helper destructors report into one static list, so the order of
 * release can be read back after a close. The folder tests lay out small trees, call the resolver
 * or the seeder and read the files again; the operator's and the shipped copy hold different text,
 * which shows the one that won.
 */
#include "core/AppGlobals.h"

#include "core/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <vector>

namespace ll::test {
namespace {

using namespace ll::core;

class AppGlobalsTest : public AppFolderTest {};

TEST_F(AppGlobalsTest, TheWorkspaceLiesInTheApplicationFolder) {
    EXPECT_EQ(AppFolder, dir_.path());
    EXPECT_EQ(BatchRoot, dir_.path() + "/Batchs");
}

// The list lives as long as the process and both destructors write to it, so a test clears it
// before relying on its content.
std::vector<int>& ReleaseOrder() {
    static std::vector<int> order;
    return order;
}
struct First {
    ~First() { ReleaseOrder().push_back(1); }
};
struct Second {
    ~Second() { ReleaseOrder().push_back(2); }
};
struct KeptForTheRun {
    int value = 0;
};

TEST_F(AppGlobalsTest, CloseGlobalVariableReleasesSharedHelpersInRankOrder) {
    ReleaseOrder().clear();
    using PageHelperLike = SharedHelper<First, 1>;
    using ConfigStoreLike = SharedHelper<Second, 2>;
    using UtilityLike = SharedHelper<KeptForTheRun>;

    ConfigStoreLike::Get(); // created first, still released second
    First* firstInstance = &PageHelperLike::Get();
    EXPECT_EQ(firstInstance, &PageHelperLike::Get());
    // This helper has no rank. The 7 marks the instance: had the close destroyed it, the next
    // Get() would show 0.
    UtilityLike::Get().value = 7;

    CloseGlobalVariable();
    EXPECT_EQ(ReleaseOrder(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(PageHelperLike::Exists());
    EXPECT_FALSE(ConfigStoreLike::Exists());
    EXPECT_EQ(UtilityLike::Get().value, 7);

    CloseGlobalVariable(); // harmless again
    EXPECT_EQ(ReleaseOrder().size(), 2u);
    PageHelperLike::Get(); // a fresh instance after the close
    EXPECT_TRUE(PageHelperLike::Exists());
    CloseGlobalVariable();
    // Only First was made again, so the third close adds a 1 and no second 2.
    EXPECT_EQ(ReleaseOrder(), (std::vector<int>{1, 2, 1}));
}

TEST_F(AppGlobalsTest, PortableFolderIsUsedWhenItHoldsTheConfiguration) {
    WriteBytes(Path("bin/ScannerConfig.xml"), "<Setting/>");
    EXPECT_EQ(ResolveAppFolder(Path("bin"), Path("defaults")), Path("bin"));
}

TEST_F(AppGlobalsTest, OtherwiseTheUserDataFolderIsCreatedAndSeeded) {
    WriteBytes(Path("defaults/ScannerConfig.xml"), "<Setting>shipped</Setting>");
    WriteBytes(Path("defaults/用户使用指南.htm"), "guide");
    // The user's folder has a configuration but no guide, so one call shows both rules: what
    // exists is kept, what is absent is added.
    WriteBytes(Path("xdg/Ledgerline/ScannerConfig.xml"), "<Setting>operator</Setting>");
    QDir().mkpath(Path("bin"));
    qputenv("XDG_DATA_HOME", Path("xdg").toUtf8());

    QString folder = ResolveAppFolder(Path("bin"), Path("defaults"));
    // The variable belongs to the whole process; it goes before the checks so that later tests do
    // not resolve into this folder.
    qunsetenv("XDG_DATA_HOME");

    EXPECT_EQ(folder, Path("xdg/Ledgerline"));
    EXPECT_EQ(ReadBytes(folder + "/ScannerConfig.xml"), "<Setting>operator</Setting>");
    EXPECT_EQ(ReadBytes(folder + "/用户使用指南.htm"), "guide");
}

TEST_F(AppGlobalsTest, AnInstalledProgramSeedsFromItsSharedFolder) {
    QDir().mkpath(Path("usr/bin"));
    // An empty answer as long as the shared folder holds no configuration.
    EXPECT_EQ(InstalledDefaultsFolder(Path("usr/bin")), QString());
    WriteBytes(Path("usr/share/ledgerline/ScannerConfig.xml"), "<Setting>shipped</Setting>");
    EXPECT_EQ(InstalledDefaultsFolder(Path("usr/bin")), Path("usr/share/ledgerline"));
}

TEST_F(AppGlobalsTest, SeedingAddsSubFoldersAndRefreshesOnlyTheGuide) {
    WriteBytes(Path("defaults/ScannerConfig.xml"), "<Setting>shipped</Setting>");
    WriteBytes(Path("defaults/用户使用指南.htm"), "guide v2");
    WriteBytes(Path("defaults/guide/scan.htm"), "scan v2");
    WriteBytes(Path("defaults/guide/img/main.png"), "png");
    WriteBytes(Path("app/ScannerConfig.xml"), "<Setting>operator</Setting>");
    WriteBytes(Path("app/用户使用指南.htm"), "guide v1");
    WriteBytes(Path("app/guide/scan.htm"), "scan v1");

    // The app folder has no guide/img, so the seeding has to create it on the way.
    EXPECT_TRUE(SeedDefaults(Path("app"), Path("defaults")));

    EXPECT_EQ(ReadBytes(Path("app/ScannerConfig.xml")), "<Setting>operator</Setting>");
    EXPECT_EQ(ReadBytes(Path("app/用户使用指南.htm")), "guide v2");
    EXPECT_EQ(ReadBytes(Path("app/guide/scan.htm")), "scan v2");
    EXPECT_EQ(ReadBytes(Path("app/guide/img/main.png")), "png");
}

} // namespace
} // namespace ll::test
