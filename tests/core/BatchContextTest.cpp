/*
 * Checks how a batch folder becomes document paths, how its spelling is reduced to a path and a
 * name, and how the counter behind document names is shared. The path tests only compare text,
 * with no folder behind it. Take hands out a suffix and moves on, while Next only shows the one to
 * come. INT16_MAX marks the end of the range and is not handed out itself.
 */
#include "core/BatchContext.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <vector>

namespace ll::core {
namespace {

// The path functions take a pointer to this local type, so these two strings are all they need
// from a document.
struct FakeDocument {
    QString DocumentID;
    QString DocType;
};

TEST(BatchContextTest, DocumentFilesLieInTheBatchFolder) {
    const BatchContext batch(QStringLiteral("/data/Batchs/B1"));
    EXPECT_EQ(batch.DocumentImagePath("D0316"), "/data/Batchs/B1/D0316.tif");
    EXPECT_EQ(batch.SidecarPath("D0316"), "/data/Batchs/B1/D0316.tif.db");
    EXPECT_EQ(batch.FilePath("D0316", "pdf"), "/data/Batchs/B1/D0316.pdf");

    FakeDocument jpg{"scan", "jpg"};
    // The type changes only the document's own path; the sidecar is named after .tif even for a
    // jpg.
    EXPECT_EQ(batch.DocumentSidecarPath(&jpg), "/data/Batchs/B1/scan.tif.db");
    EXPECT_EQ(batch.DocumentFilePath(&jpg), "/data/Batchs/B1/scan.jpg");
    FakeDocument untyped{"scan", ""};
    EXPECT_EQ(batch.DocumentFilePath(&untyped), "/data/Batchs/B1/scan.tif");
    // A bare nullptr would not tell which document type is meant, hence the cast. No document
    // gives an empty path.
    EXPECT_EQ(batch.DocumentFilePath(static_cast<FakeDocument*>(nullptr)), "");
    EXPECT_EQ(batch.DocumentSidecarPath(static_cast<FakeDocument*>(nullptr)), "");
}

TEST(BatchContextTest, TheNameIsTheBatchFolderItself) {
    const struct {
        const char* folder;
        const char* path;
        const char* name;
    } cases[] = {
        {"/data/Batchs/合同2014", "/data/Batchs/合同2014", "合同2014"},
        {"/data/Batchs/B1/", "/data/Batchs/B1", "B1"},
        {"/data/Batchs/B1//", "/data/Batchs/B1", "B1"},
        {"B1", "B1", "B1"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const BatchContext batch(QString::fromUtf8(c.folder));
        EXPECT_EQ(batch.Path(), QString::fromUtf8(c.path)) << c.folder;
        EXPECT_EQ(batch.Name(), QString::fromUtf8(c.name)) << c.folder;
        EXPECT_EQ(batch.IsOpen(), *c.folder != 0) << c.folder;
    }
    EXPECT_FALSE(BatchContext().IsOpen());
    EXPECT_EQ(BatchContext("/data/Batchs/B1/").DocumentImagePath("D"), "/data/Batchs/B1/D.tif");
}

// A worker's copy of the batch names documents from the same counter as the
// window's; another batch counts on its own.
TEST(BatchContextTest, CopiesShareTheCounterAndEachBatchHasItsOwn) {
    const BatchContext batch("/data/Batchs/B1");
    const BatchContext copy = batch;
    const BatchContext sharing("/data/Batchs/B1", batch.SharedIds());
    const BatchContext other("/data/Batchs/B2");
    EXPECT_EQ(batch.Ids().Take(), 0);
    EXPECT_EQ(copy.Ids().Take(), 1);
    EXPECT_EQ(sharing.Ids().Take(), 2);
    // Three takes through three contexts gave 0, 1 and 2, so 3 is next here, while the other batch
    // still stands at 0.
    EXPECT_EQ(batch.Ids().Next(), 3);
    EXPECT_EQ(other.Ids().Next(), 0);
    EXPECT_EQ(other.Ids().Take(), 0);
}

// Two threads draw every suffix up to the end of the 16-bit range: none is
// given twice, none is lost, and none lies beyond the range.
TEST(DocumentNameCounterTest, TwoThreadsNeverTakeTheSameSuffix) {
    // 32767 - 20000 = 12767, so the threads share the 20000 suffixes from 12767 to 32766.
    constexpr int kFirst = INT16_MAX - 20000;
    DocumentNameCounter ids;
    ids.Reset(kFirst);
    std::atomic<bool> go{false};
    std::vector<std::int16_t> taken[2];
    const auto drain = [&](std::vector<std::int16_t>& mine) {
        // Both threads wait for the flag, so that the first one does not drain the range before
        // the second has started.
        while (!go)
            std::this_thread::yield();
        while (const std::optional<std::int16_t> id = ids.Take())
            mine.push_back(*id);
    };
    std::thread first(drain, std::ref(taken[0]));
    std::thread second(drain, std::ref(taken[1]));
    go = true;
    first.join();
    second.join();

    std::vector<std::int16_t> all = taken[0];
    all.insert(all.end(), taken[1].begin(), taken[1].end());
    std::sort(all.begin(), all.end());
    // The exact size together with the unbroken sequence below rules out both a duplicate and a
    // gap.
    ASSERT_EQ(all.size(), std::size_t(INT16_MAX - kFirst));
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], kFirst + int(i)) << "at " << i;
    EXPECT_EQ(ids.Take(), std::nullopt);
    EXPECT_EQ(ids.Next(), INT16_MAX);
}

TEST(DocumentNameCounterTest, TakeGivesNothingOnceTheRangeIsUsedUp) {
    DocumentNameCounter ids;
    ids.Reset(INT16_MAX - 1);
    EXPECT_EQ(ids.Take(), INT16_MAX - 1);
    // Repeated calls must not push the counter past INT16_MAX, where a 16-bit value would wrap.
    for (int again = 0; again < 3; ++again)
        EXPECT_EQ(ids.Take(), std::nullopt);
    EXPECT_EQ(ids.Next(), INT16_MAX);
    ids.Reset();
    EXPECT_EQ(ids.Take(), 0);
}

} // namespace
} // namespace ll::core
