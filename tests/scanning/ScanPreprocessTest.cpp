/*
 * Checks what ScanImageProcessEx does to a single page: turning, cutting margins, painting out
 * black borders, despeckling, straightening and spotting blank pages. The tests draw a page in
 * memory, set the profile fields they need and pass both to the call, which changes the page in
 * place. Its return value says whether to keep the page: false drops a blank one, while margins
 * that cannot be cut still give true and show up only in the log. Results are judged by size,
 * depth and the share of ink inside a rectangle.
 */
#include "scanning/ScanPreprocess.h"

#include "ScanTestPages.h"
#include "core/Log.h"
#include "core/TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace ll::scanning {
namespace {

using test::InkShare;
using test::MakePage;

class ScanPreprocessTest : public test::AppFolderTest {
protected:
    // Reads the log anew on every call, so call it after the step whose message is wanted.
    QString LogText() { return QString::fromUtf8(ReadBytes(core::DailyLogPath())); }
};

bool SamePixels(const imaging::Image& a, const imaging::Image& b) {
    l_int32 same = 0;
    // pixEqual returns 0 when the comparison itself worked and puts the answer in same. Both are
    // needed: an image that cannot be compared counts as different.
    return pixEqual(a.pix(), b.pix(), &same) == 0 && same;
}

TEST_F(ScanPreprocessTest, NoProfileOrNoFlagLeavesThePageAndKeepsIt) {
    const imaging::Image original = test::InkedPage();
    imaging::Image page = original;
    EXPECT_TRUE(ScanImageProcessEx(page, nullptr));
    EXPECT_TRUE(SamePixels(page, original));

    ScanImageProcessSetting off;
    off.ImageProcess_AutoRotate = QStringLiteral("不旋转");
    EXPECT_TRUE(ScanImageProcessEx(page, &off));
    EXPECT_TRUE(SamePixels(page, original));
}

TEST_F(ScanPreprocessTest, RotationTextsTurnThePage) {
    // A mark in the top-left corner shows where the page went.
    struct Case {
        // An empty text and one that names no known turn must leave the page as it is, just like
        // 不旋转.
        const char* text;
        int width, height;
        QRect mark; // where the corner mark ends up
    } cases[] = {
        {"向右旋转90度", 100, 200, QRect(80, 0, 20, 10)},
        {"向左旋转90度", 100, 200, QRect(0, 190, 20, 10)},
        {"向右旋转180度", 200, 100, QRect(180, 80, 20, 20)},
        {"向左旋转180度", 200, 100, QRect(180, 80, 20, 20)},
        {"不旋转", 200, 100, QRect(0, 0, 20, 20)},
        {"", 200, 100, QRect(0, 0, 20, 20)},
        {"向上旋转", 200, 100, QRect(0, 0, 20, 20)},
    };
    // The 200 x 100 page turned right becomes 100 x 200, and its 20 pixel mark goes to the
    // top-right corner, at x = 100 - 20 = 80. A half turn puts it at x = 200 - 20 = 180 and y =
    // 100 - 20 = 80, whichever way it goes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        imaging::Image page = MakePage(200, 100, 1, {QRect(0, 0, 20, 20)});
        ScanImageProcessSetting profile;
        profile.ImageProcess_AutoRotate = QString::fromUtf8(c.text);
        ASSERT_TRUE(ScanImageProcessEx(page, &profile));
        EXPECT_EQ(page.Width(), c.width);
        EXPECT_EQ(page.Height(), c.height);
        EXPECT_GT(InkShare(page, c.mark), 0.95);
    }
}

// The turn comes first: 300 x 200 becomes 200 x 300, then 10 + 20 comes off the width and 5 + 15
// off the height, giving 170 x 280. Cutting before turning would give 180 x 270, so the sizes
// prove the order.
TEST_F(ScanPreprocessTest, MarginsAreCutFromTheRotatedPage) {
    imaging::Image page = MakePage(300, 200, 8);
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoRotate = QStringLiteral("向左旋转90度");
    profile.ImageProcess_AutoCrop_Used = true;
    profile.ImageProcess_AutoCrop_Left = 10;
    profile.ImageProcess_AutoCrop_Right = 20;
    profile.ImageProcess_AutoCrop_Up = 5;
    profile.ImageProcess_AutoCrop_Bottom = 15;
    ASSERT_TRUE(ScanImageProcessEx(page, &profile));
    EXPECT_EQ(page.Width(), 200 - 30);
    EXPECT_EQ(page.Height(), 300 - 20);
}

TEST_F(ScanPreprocessTest, MarginsThatLeaveNothingAreLoggedAndThePageIsKept) {
    imaging::Image page = MakePage(100, 100, 1);
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoCrop_Used = true;
    profile.ImageProcess_AutoCrop_Left = 60;
    profile.ImageProcess_AutoCrop_Right = 60;
    profile.ImageProcess_AutoRemoveBlankPage = true; // not reached after the failure
    // The page is blank, so a run that went on to the blank page check would return false here.
    // The margins ask for 60 + 60 = 120 of 100 pixels.
    EXPECT_TRUE(ScanImageProcessEx(page, &profile));
    EXPECT_EQ(page.Width(), 100);
    EXPECT_TRUE(LogText().contains("mdlImageProcess-ScanImageProcessEx Err:"));
}

TEST_F(ScanPreprocessTest, BlankPagesAreDroppedInkedPagesKept) {
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoRemoveBlankPage = true;
    for (int depth : {1, 8, 32}) {
        SCOPED_TRACE(depth);
        imaging::Image blank = MakePage(1600, 2000, depth);
        EXPECT_FALSE(ScanImageProcessEx(blank, &profile));
        imaging::Image inked = test::InkedPage(1600, 2000, depth);
        EXPECT_TRUE(ScanImageProcessEx(inked, &profile));
    }
    // Without the flag a blank page stays.
    imaging::Image blank = MakePage(1600, 2000, 1);
    ScanImageProcessSetting keep;
    EXPECT_TRUE(ScanImageProcessEx(blank, &keep));
}

TEST_F(ScanPreprocessTest, BlackBordersGoOnBilevelAndDeeperPagesAlike) {
    // Four bars 40 pixels thick along the edges form the border. The fifth rectangle lies well
    // inside and stands for text that must survive.
    const std::vector<QRect> frame{QRect(0, 0, 1000, 40), QRect(0, 1160, 1000, 40),
                                   QRect(0, 0, 40, 1200), QRect(960, 0, 40, 1200),
                                   QRect(300, 400, 400, 30)};
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoClearBlack = true;
    for (int depth : {1, 8, 32}) {
        SCOPED_TRACE(depth);
        imaging::Image page = MakePage(1000, 1200, depth, frame);
        ASSERT_TRUE(ScanImageProcessEx(page, &profile));
        // A page made with depth 32 is expected to report 24 bits, the other two depths their own
        // value.
        EXPECT_EQ(page.BitsPerPixel(), depth == 32 ? 24 : depth);
        EXPECT_EQ(page.Width(), 1000); // painted, not cropped
        EXPECT_LT(InkShare(page, QRect(0, 0, 1000, 40)), 0.05);
        EXPECT_GT(InkShare(page, QRect(300, 400, 400, 30)), 0.95); // the text stays
    }
}

TEST_F(ScanPreprocessTest, DespeckleActsOnlyWhenTicked) {
    std::vector<QRect> specks;
    // Forty single pixels, none touching another: x runs from 100 to 100 + 17 * 39 = 763 and y
    // from 300 to 354, so the rectangle measured below holds them all.
    for (int i = 0; i < 40; ++i)
        specks.push_back(QRect(100 + 17 * i, 300 + 9 * (i % 7), 1, 1));
    specks.push_back(QRect(200, 600, 300, 30)); // text stays
    ScanImageProcessSetting profile;
    imaging::Image kept = MakePage(1000, 1000, 1, specks);
    ASSERT_TRUE(ScanImageProcessEx(kept, &profile));
    // Forty dots in 700 x 60 pixels are a share of only about 0.001, hence the bare check for more
    // than zero.
    EXPECT_GT(InkShare(kept, QRect(100, 300, 700, 60)), 0.0);

    profile.ImageProcess_AutoDespeckle = true;
    imaging::Image cleaned = MakePage(1000, 1000, 1, specks);
    ASSERT_TRUE(ScanImageProcessEx(cleaned, &profile));
    EXPECT_EQ(InkShare(cleaned, QRect(100, 300, 700, 60)), 0.0);
    EXPECT_GT(InkShare(cleaned, QRect(200, 600, 300, 30)), 0.95);
}

TEST_F(ScanPreprocessTest, DeskewStraightensATiltedBilevelPage) {
    // Text lines drawn with a 2 degree tilt: each line is a run of short
    // steps, like a skewed scan.
    std::vector<QRect> lines;
    // Each step goes 30 pixels right and 1 down, a slope of about 1.9 degrees, so a line drops 39
    // pixels over its 1200 pixel length.
    for (int row = 0; row < 20; ++row)
        for (int step = 0; step < 40; ++step)
            lines.push_back(QRect(200 + step * 30, 300 + row * 80 + step, 30, 12));
    imaging::Image page = MakePage(1700, 2200, 1, lines);
    ScanImageProcessSetting profile;
    profile.ImageProcess_AutoDeskew = true;
    ASSERT_TRUE(ScanImageProcessEx(page, &profile));
    EXPECT_EQ(page.BitsPerPixel(), 1);
    // The bilevel branch turns by a free angle and lets the page grow.
    EXPECT_GT(page.Width(), 1700);
    // The box around a 1700 x 2200 page turned by 1.9 degrees is about 55 pixels taller, so a page
    // left unturned or cut back to its old size fails here.
    EXPECT_GT(page.Height(), 2200);
}

} // namespace
} // namespace ll::scanning
