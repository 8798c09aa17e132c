#include "core/Result.h"

#include <gtest/gtest.h>
#include <memory>

namespace ll::core {
namespace {

Expected<int> ParsePageNumber(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        return Fail(FailKind::BadArgument, "not a number: " + text);
    return n;
}

Result OpenPage(const QString& text) {
    const Expected<int> page = ParsePageNumber(text);
    if (!page)
        return page.failure().Within(QStringLiteral("页码无效"));
    return Result::Ok();
}

// A failure told from the caller's side keeps its kind and its first cause,
// so what the operator reads and what the log says name the real reason.
TEST(Result, CauseTravelsUpWithItsKind) {
    const Result r = OpenPage(QStringLiteral("x3"));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.kind(), FailKind::BadArgument);
    EXPECT_EQ(r.message(), QStringLiteral("页码无效"));
    EXPECT_EQ(r.detail(), QStringLiteral("not a number: x3"));
    EXPECT_EQ(r.text(), QStringLiteral("页码无效: not a number: x3"));
    EXPECT_TRUE(OpenPage(QStringLiteral("3")).ok());
}

// Words a library adds on the way up go to the cause, never to the
// operator's message, which the front end may have a text of its own for.
TEST(Result, LibraryWordsGoInFrontOfTheCause) {
    const Failure low = Fail(FailKind::WriteFailed, "No space left on device");
    const Failure up = low.Under("page 3 was not written").Under("AppendImage");
    EXPECT_EQ(up.kind, FailKind::WriteFailed);
    EXPECT_TRUE(up.message.isEmpty());
    EXPECT_EQ(up.text(), "AppendImage: page 3 was not written: No space left on device");
    const Failure told = low.Within(QStringLiteral("无法保存")).Under("AppendImage");
    EXPECT_EQ(told.message, QStringLiteral("无法保存"));
    EXPECT_EQ(told.detail, "AppendImage: No space left on device");
}

TEST(Result, ValueOrFailure) {
    Expected<std::unique_ptr<int>> moved = std::make_unique<int>(7);
    ASSERT_TRUE(moved);
    const std::unique_ptr<int> owned = std::move(moved).value();
    EXPECT_EQ(*owned, 7);

    const Expected<QString> failed = Expected<QString>::Fail("无法读取", "short read", "扫描");
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.kind(), FailKind::Other);
    EXPECT_EQ(failed.caption(), QStringLiteral("扫描"));
    EXPECT_EQ(failed.value_or(QStringLiteral("none")), QStringLiteral("none"));
}

} // namespace
} // namespace ll::core
