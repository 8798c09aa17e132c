/*
 * Turns each editor operation into a call on one page image and wraps the outcome in a
 * core::Result whose text names the step that went wrong. ApplyStep is the dispatcher: it picks
 * the imaging call and its parameters, often by whether the page is bilevel, and the small helpers
 * build the error texts. Nothing is kept between calls, so the same step can run on the page on
 * screen or on pages of a batch. The tone steps are refused there; their numbers come from
 * NextTone, and the caller keeps the running level.
 */
#include "gui/editor/EditorOperations.h"

#include "imaging/Cleanup.h"
#include "imaging/Geometry.h"
#include "imaging/PageSplitMerge.h"

namespace ll::gui::editor {
namespace {

// The description goes in twice: behind the prefix in the message, and alone as the second
// argument, so a caller can show it in a frame of its own.
core::Result Failed(const QString& prefix, const QString& description) {
    return core::Result::Fail(prefix + description, description, QStringLiteral("错误"));
}

core::Result FromCleanup(const imaging::CleanupResult& result, const QString& prefix) {
    return result ? core::Result::Ok() : Failed(prefix, result.Error);
}

// Positive degrees turn the page left and negative ones right, as the calls for Left90 (90) and
// Right1 (-1) show.
core::Result Turn(imaging::Image& page, double degrees) {
    const core::Result turned = imaging::Rotate(page, degrees);
    if (turned)
        return turned;
    // Rotation failures have a longer wording than the cleanup steps, so they do not go through
    // Failed.
    const QString description = QStringLiteral("不能旋转图像");
    return core::Result::Fail(QStringLiteral("初始化文档图像批量处理窗体时失败 [错误-") +
                                  description + QStringLiteral("]"),
                              description + QStringLiteral(": ") + turned.text());
}

// Hole and line removal work on a black-and-white copy.
core::Result Bilevel(imaging::Image& page, const QString& prefix) {
    // A page that is already bilevel passes through untouched, which spares it a second reduction.
    if (page.BitsPerPixel() == 1)
        return core::Result::Ok();
    return FromCleanup(imaging::ReduceTo1Bit(page, 1, 1, 0), prefix);
}

} // namespace

// The bracketed letters are only text here; the keys that really act are in the window's own key
// table, so a changed letter must be changed in both places.
QString OperationCaption(Operation op) {
    switch (op) {
    case Operation::Left90:
        return QStringLiteral("向左90[Q]");
    case Operation::Right90:
        return QStringLiteral("向右90[W]");
    case Operation::Rotate180:
        return QStringLiteral("上下反转[E]");
    case Operation::Left1:
        return QStringLiteral("向左调整1度[R]");
    case Operation::Right1:
        return QStringLiteral("向右调整1度[T]");
    case Operation::BackClear:
        return QStringLiteral("去黑边[Z]");
    case Operation::Despeckle:
        return QStringLiteral("去噪点[X]");
    case Operation::Deskew:
        return QStringLiteral("去歪斜[C]");
    case Operation::BlobRemoval:
        return QStringLiteral("去装订孔[V]");
    case Operation::LineRemoval:
        return QStringLiteral("删除线[B]");
    case Operation::AddBrightness:
        return QStringLiteral("+ 亮度");
    case Operation::SubBrightness:
        return QStringLiteral("- 亮度");
    case Operation::AddContrast:
        return QStringLiteral("+ 对比度");
    case Operation::SubContrast:
        return QStringLiteral("- 对比度");
    case Operation::AddBlack:
        return QStringLiteral("文字加深");
    case Operation::SubBlack:
        return QStringLiteral("文字变浅");
    }
    // The switch has no default, so a compiler can warn about an enumerator without a caption; a
    // value outside the enum gives empty text.
    return {};
}

bool NeedsBilevelQuestion(Operation op) {
    return op == Operation::BlobRemoval || op == Operation::LineRemoval ||
           op == Operation::AddBlack || op == Operation::SubBlack;
}

// Strips are a quarter of the page, and the right and bottom ones are placed by subtracting that
// quarter, so they end exactly at the edge. For width 1002 the quarter is 250.5, which rounds to
// the even 250, and the right strip starts at 752.
QRect HoleSearchRect(int index, int width, int height) {
    const int quarterW = imaging::RoundHalfEven(width / 4.0);
    const int quarterH = imaging::RoundHalfEven(height / 4.0);
    switch (index) {
    case 1:
        return {0, 0, quarterW, height};
    case 2:
        return {width - quarterW, 0, quarterW, height};
    case 3:
        return {0, 0, width, quarterH};
    case 4:
        return {0, height - quarterH, width, quarterH};
    // Index 0 and any index outside 1 to 4 end here.
    default:
        return {0, 0, 0, 0};
    }
}

core::Result ApplyStep(Operation op, imaging::Image& page, const StepOptions& options) {
    // Refused before the depth is read, so the cases below can count on a page with pixels.
    if (page.IsEmpty())
        return core::Result::Fail(QStringLiteral("没有图像"), QStringLiteral("no page"));
    // Deskew, despeckle and border removal each have a bilevel and a deeper variant; the depth is
    // read once, before any step changes the page.
    const bool bilevel = page.BitsPerPixel() == 1;
    switch (op) {
    case Operation::Left90:
        return Turn(page, 90);
    case Operation::Right90:
        return Turn(page, -90);
    case Operation::Rotate180:
        return Turn(page, 180);
    case Operation::Left1:
        return Turn(page, 1);
    case Operation::Right1:
        return Turn(page, -1);
    case Operation::Deskew:
        return FromCleanup(bilevel ? imaging::DeskewBilevel(page, 0.2, 50, 0xFFFFFF, false, 80)
                                   : imaging::Deskew(page, 0),
                           QStringLiteral("去歪斜出错,错误："));
    case Operation::Despeckle:
        return FromCleanup(bilevel ? imaging::DespeckleBilevel(page, 2, 2)
                                   : imaging::Despeckle(page),
                           QStringLiteral("去噪点出错,错误："));
    case Operation::BackClear:
        return FromCleanup(bilevel ? imaging::RemoveBlackBorderBilevel(page)
                                   : imaging::RemoveBlackBorder(page, 0.3, 1),
                           QStringLiteral("去黑边出错,错误："));
    case Operation::AddBrightness:
        return FromCleanup(imaging::AdjustBrightness(page, 2),
                           QStringLiteral("增加亮度出错,错误："));
    case Operation::SubBrightness:
        return FromCleanup(imaging::AdjustBrightness(page, -2),
                           QStringLiteral("减少亮度出错,错误："));
    case Operation::AddContrast:
        return FromCleanup(imaging::AdjustContrast(page, 2),
                           QStringLiteral("增加对比度出错,错误："));
    case Operation::SubContrast:
        return FromCleanup(imaging::AdjustContrast(page, -2),
                           QStringLiteral("减少对比度出错,错误："));
    case Operation::BlobRemoval: {
        const QString prefix = QStringLiteral("当前页去装订孔时出错,错误：");
        // Two calls can fail here, and the reduction may succeed before the removal does not.
        // Working on a copy keeps the caller's page in its old depth in that case.
        imaging::Image work = page;
        if (core::Result made = Bilevel(work, prefix); !made)
            return made;
        const QRect search = HoleSearchRect(options.holePosition, work.Width(), work.Height());
        if (core::Result done =
                FromCleanup(imaging::RemoveHoles(work, search, 200, 1000, 50), prefix);
            !done)
            return done;
        // The caller's page is replaced only after both calls have succeeded.
        page = std::move(work);
        return core::Result::Ok();
    }
    case Operation::LineRemoval: {
        const QString prefix = QStringLiteral("当前页去线时出错,错误：");
        // A copy again, for the same reason as in hole removal.
        imaging::Image work = page;
        if (core::Result made = Bilevel(work, prefix); !made)
            return made;
        if (core::Result done =
                FromCleanup(imaging::RemoveLines(work, 50, 20, 1, 20, 10.0), prefix);
            !done)
            return done;
        page = std::move(work);
        return core::Result::Ok();
    }
    case Operation::AddBlack:
    case Operation::SubBlack:
        // Tone presses work from the editor's snapshot, not from a page alone.
        return core::Result::Fail(QStringLiteral("加深颜色出错,错误："),
                                  QStringLiteral("tone steps need the snapshot"),
                                  QStringLiteral("错误"));
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return core::Result::Fail({}, QStringLiteral("unknown operation"));
}

ToneValues NextTone(int level, bool darker) {
    ToneValues v;
    if (darker) {
        // The level itself is not held to a range, only the two values passed on. From 170 the
        // first darker press gives level 180 with 180 and 185.
        v.level = level + 10;
        v.lower = v.level >= 256 ? 240 : v.level;
        // The upper value has its own limit: level 250 gives 250 and 255, while level 260 gives
        // 240 and 255.
        v.upper = v.level + 5 >= 256 ? 255 : v.level + 5;
    } else {
        v.level = level - 10;
        v.lower = v.level < 60 ? 100 : v.level;
        // The two limits take hold at different levels: level 60 still passes 60 as the lower
        // value but 120 as the upper, because 65 is below 70. At level 50 the pair is 100 and 120.
        v.upper = v.level + 5 < 70 ? 120 : v.level + 5;
    }
    return v;
}

} // namespace ll::gui::editor
