/*
 * Shows the pages of one document in one, two, four or eight tiles and passes page edits on to its
 * DocumentModel. LoadImage attaches a model; its signals lead to ShowLoaded or ShowPages, and
 * those go through SelectPage and FillTiles to the tiles. Edits are queued on the model and come
 * back as signals, so the view changes only when the model reports. Tiles share renderer_, which
 * keeps drawn pictures by page number and must be renumbered or cleared whenever pages move.
 * Worker threads read the file, but tiles and cache are touched on the window's thread.
 */
#include "gui/viewer/ImageView.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "gui/BackgroundTask.h"
#include "gui/BusyCursor.h"
#include "gui/GuiHooks.h"
#include "gui/viewer/FrmEyeBall.h"
#include "gui/viewer/PageTile.h"
#include "gui/viewer/PrintCommand.h"
#include "gui/viewer/ViewerPrompts.h"
#include "imaging/Cleanup.h"
#include "imaging/Geometry.h"
#include "imaging/ImageFile.h"
#include "imaging/ImageProcess.h"
#include "imaging/PageAnalysis.h"
#include "imaging/TiffFile.h"
#include "model/BatchModel.h"
#include "model/DocumentModel.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QStyle>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace ll::gui {
namespace {

const QColor kActiveTileColour(192, 192, 255);
const QColor kTileColour(192, 192, 192);
// LayoutTiles subtracts this gap from the space before dividing it, so tiles and gaps together do
// not exceed the frame.
constexpr int kTileGap = 2; // pixels between tiles

QString ViewerTitle() {
    return core::AppTitle + QStringLiteral("[ImageView]");
}

// A small key picture drawn from a glyph, for keys without a standard icon.
QIcon GlyphIcon(const QString& glyph) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(40, 40, 40));
    QFont font = painter.font();
    font.setBold(true);
    // Longer texts get the small font so that they still fit inside the 21 pixel box.
    font.setPixelSize(glyph.size() > 2 ? 9 : 15);
    painter.setFont(font);
    painter.drawRect(QRectF(1.5, 1.5, 21, 21));
    painter.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, glyph);
    return QIcon(pixmap);
}

// Pictures of the mouse tools, drawn: the symbol fonts at hand lack some of
// them.
QIcon ToolIcon(MouseTool tool) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink(40, 40, 40);
    painter.setPen(QPen(ink, 1.4));
    // Draws a lens with the pen that is set at the time, then its handle. It leaves a solid 1.6
    // pen and the given fill behind, and the strokes drawn after it rely on that pen.
    const auto glass = [&](QPointF centre, double radius, const QColor& fill) {
        painter.setBrush(fill);
        painter.drawEllipse(centre, radius, radius);
        painter.setPen(QPen(ink, 3.0, Qt::SolidLine, Qt::RoundCap));
        // A factor of 0.72 is just over the cosine of 45 degrees, so the handle starts at the rim:
        // radius 7 gives an offset of 5.04 to the right and down.
        const double d = radius * 0.72;
        painter.drawLine(centre + QPointF(d, d), centre + QPointF(d + 5.5, d + 5.5));
        painter.setPen(QPen(ink, 1.6));
    };
    switch (tool) {
    case MouseTool::None: {
        const QPointF arrow[] = {{7, 3},       {7, 19},      {11, 15.5},  {14, 21.5},
                                 {16.5, 20.5}, {13.5, 14.5}, {18.5, 14.5}};
        painter.setBrush(Qt::white);
        painter.drawPolygon(arrow, int(std::size(arrow)));
        break;
    }
    case MouseTool::Hand: {
        // Fingers and thumb first; the palm drawn over their roots.
        painter.setBrush(QColor(255, 236, 210));
        // Tops of the four fingers. They are 3.2 wide and start at 6.0, so the last ends at 18.8,
        // the right edge of the palm.
        const double tops[] = {6.0, 3.5, 3.0, 5.0};
        for (int i = 0; i < 4; ++i)
            painter.drawRoundedRect(QRectF(6.0 + 3.2 * i, tops[i], 3.2, 11.0), 1.6, 1.6);
        painter.drawRoundedRect(QRectF(2.0, 12.0, 7.0, 3.4), 1.7, 1.7);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(6.0, 11.5, 12.8, 9.5), 3.0, 3.0);
        painter.setPen(QPen(ink, 1.4));
        painter.setBrush(Qt::NoBrush);
        QPainterPath outline; // the palm's edge below the fingers
        outline.moveTo(6.0, 13.0);
        outline.lineTo(6.0, 18.0);
        outline.quadTo(6.0, 21.0, 9.0, 21.0);
        outline.lineTo(15.8, 21.0);
        outline.quadTo(18.8, 21.0, 18.8, 18.0);
        outline.lineTo(18.8, 13.0);
        painter.drawPath(outline);
        break;
    }
    case MouseTool::Magnifier:
        glass(QPointF(10, 10), 7.0, QColor(200, 225, 255));
        painter.setBrush(ink);
        painter.drawEllipse(QPointF(10, 10), 2.0, 2.0);
        break;
    case MouseTool::ZoomIn:
    case MouseTool::ZoomOut:
        glass(QPointF(10, 10), 7.0, Qt::white);
        painter.drawLine(QPointF(6.5, 10), QPointF(13.5, 10));
        if (tool == MouseTool::ZoomIn)
            painter.drawLine(QPointF(10, 6.5), QPointF(10, 13.5));
        break;
    case MouseTool::ZoomRect:
        painter.setPen(QPen(ink, 1.2, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(2.5, 2.5, 15, 12));
        // Back to a solid line before the lens is drawn, or its rim would be dashed like the
        // rectangle.
        painter.setPen(QPen(ink, 1.4));
        glass(QPointF(15.5, 15.5), 4.0, Qt::white);
        break;
    }
    return QIcon(pixmap);
}

// The mouse-tool keys in toolbar order.
const std::pair<const char*, MouseTool> kToolKeys[] = {{"opNone", MouseTool::None},
                                                       {"opHand", MouseTool::Hand},
                                                       {"opSelectEyeBall", MouseTool::Magnifier},
                                                       {"opZoomIn", MouseTool::ZoomIn},
                                                       {"opZoomOut", MouseTool::ZoomOut},
                                                       {"opZoomRect", MouseTool::ZoomRect}};

// One thread at the lowest priority: drawing ahead is worth doing only with
// time no one else wants (the window, an edit, a scan).
QThreadPool& DrawingAhead() {
    // Created on first use and never deleted. A QThreadPool waits for its jobs when it is
    // destroyed, so leaving it alive means that program exit does not wait here.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setThreadPriority(QThread::IdlePriority);
        return p;
    }();
    return *pool;
}

// The pages a layout shows beyond the selected one: as many threads as the
// machine has cores, so the tiles fill at once.
QThreadPool& DrawingShown() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // At least two threads, because idealThreadCount can be 1 and one slow page would then
        // hold up all the other tiles.
        p->setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
        return p;
    }();
    return *pool;
}

// Two decimals and a percent sign: a factor of 4/3 reads 133.33%. OnZoomEntered accepts the same
// form back.
QString ZoomText(double factor) {
    return QString::number(factor * 100.0, 'f', 2) + '%';
}

} // namespace

ImageView::ImageView(QWidget* parent) : QWidget(parent) {
    BusyCursor busy;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    tlPage = new QToolBar(this);
    tlPage->setObjectName(QStringLiteral("tlPage"));
    tlPage->setIconSize(QSize(20, 20));
    layout->addWidget(tlPage);

    FrameImageView = new QWidget(this);
    FrameImageView->setObjectName(QStringLiteral("FrameImageView"));
    FrameImageView->installEventFilter(this);
    layout->addWidget(FrameImageView, 1);

    // All eight tiles are made once and live as long as the viewer; a layout only shows, hides and
    // places them. The index given here comes back in the mouse signals and is the tile's place in
    // ImgView.
    for (int i = 0; i < 8; ++i) {
        auto* tile = new PageTile(i, &renderer_, FrameImageView);
        tile->setObjectName(QStringLiteral("ImgView%1").arg(i));
        connect(tile, &PageTile::MousePressed, this, &ImageView::OnTileMouseDown);
        connect(tile, &PageTile::MouseMoved, this, &ImageView::OnTileMouseMove);
        connect(tile, &PageTile::MouseReleased, this, &ImageView::OnTileReleased);
        tile->setVisible(i == 0);
        ImgView[i] = tile;
    }

    // The menu is built once; OnTileReleased sets which entries are enabled and checked just
    // before it pops up.
    mnuPageAction = new QMenu(this);
    mnuPageAction->setObjectName(QStringLiteral("mnuPageAction"));
    mnuRemarkerBarcode = mnuPageAction->addAction(QStringLiteral("标记条码值"));
    mnuRemarkerBarcode->setObjectName(QStringLiteral("mnuRemarkerBarcode"));
    connect(mnuRemarkerBarcode, &QAction::triggered, this,
            [this] { RemarkSelectedPage(model::PageMark::Barcode, true); });
    mnuRemarkerDelete = mnuPageAction->addAction(QStringLiteral("标记为删除页"));
    mnuRemarkerDelete->setObjectName(QStringLiteral("mnuRemarkerDelete"));
    mnuRemarkerDelete->setCheckable(true);
    connect(mnuRemarkerDelete, &QAction::triggered, this,
            [this](bool checked) { RemarkSelectedPage(model::PageMark::Delete, checked); });
    mnuPageAction->addSeparator();
    mnuPageUndo = mnuPageAction->addAction(QStringLiteral("撤消"));
    mnuPageUndo->setObjectName(QStringLiteral("mnuPageUndo"));
    connect(mnuPageUndo, &QAction::triggered, this, [this] { Undo(); });
    mnuPageRedo = mnuPageAction->addAction(QStringLiteral("重做"));
    mnuPageRedo->setObjectName(QStringLiteral("mnuPageRedo"));
    connect(mnuPageRedo, &QAction::triggered, this, [this] { Redo(); });

    // The tiles must exist before this point, and the keys before MarkActiveTile, which looks them
    // up in buttons_ to show the active tile's tool.
    BuildToolbar();
    MarkActiveTile();
    tlPage->setEnabled(false);
}

ImageView::~ImageView() = default;

// --- toolbar ---------------------------------------------------------------

QAction* ImageView::AddKey(const QString& key, const QString& tip, const QIcon& icon, bool toggle) {
    // A key without a tooltip carries no text either: a button shows its
    // text as the tooltip when it has none.
    QAction* action = tlPage->addAction(icon, tip);
    // The key doubles as object name and as index into buttons_. OnToolbarKey decides by the
    // object name, so a renamed key stops working without any compile error.
    action->setObjectName(key);
    action->setToolTip(tip);
    action->setCheckable(toggle);
    buttons_.insert(key, action);
    return action;
}

void ImageView::BuildToolbar() {
    QStyle* st = style();
    cboPage = new QComboBox(tlPage);
    cboPage->setObjectName(QStringLiteral("cboPage"));
    cboPage->setEditable(false);
    cboPage->setMinimumContentsLength(4);
    cboPage->installEventFilter(this);
    // Fires for changes made by code too. Code that moves or fills the box therefore raises
    // suppressPageBox_ first, or OnPageChosen would select a page in the middle of the update.
    connect(cboPage, &QComboBox::currentIndexChanged, this, [this] { OnPageChosen(); });
    tlPage->addWidget(cboPage);
    tlPage->addSeparator();

    for (QAction* key :
         {AddKey("PrePage", "前一页", st->standardIcon(QStyle::SP_ArrowBack), false),
          AddKey("NextPage", "下一页", st->standardIcon(QStyle::SP_ArrowForward), false)})
        connect(key, &QAction::triggered, this, [this, key] { OnToolbarKey(key->objectName()); });
    tlPage->addSeparator();

    for (QAction* key : {AddKey("ZoomIn", "放大", GlyphIcon("+"), false),
                         AddKey("ZoomOut", "缩小", GlyphIcon("−"), false),
                         AddKey("FitToWidth", "最佳宽度显示", GlyphIcon("↔"), false),
                         AddKey("FitToALL", "最佳显示", GlyphIcon("▣"), false)})
        connect(key, &QAction::triggered, this, [this, key] { OnToolbarKey(key->objectName()); });
    cboZoom = new QComboBox(tlPage);
    cboZoom->setObjectName(QStringLiteral("cboZoom"));
    cboZoom->setEditable(true);
    // Without this, Enter in the box would add each typed zoom to the list, and OnZoomChosen
    // relies on the list holding exactly its five entries in order.
    cboZoom->setInsertPolicy(QComboBox::NoInsert);
    cboZoom->addItems({"25%", "50%", "100%", "200%", "400%"});
    cboZoom->setMinimumContentsLength(7);
    cboZoom->lineEdit()->installEventFilter(this);
    // The activated signal comes from the operator's choice only, so ShowZoom can write the box
    // text without setting a zoom.
    connect(cboZoom, &QComboBox::activated, this, &ImageView::OnZoomChosen);
    tlPage->addWidget(cboZoom);
    tlPage->addSeparator();

    for (QAction* key : {AddKey("Left90", "向左旋转90度", GlyphIcon("↺"), false),
                         AddKey("Right90", "向右旋转90度", GlyphIcon("↻"), false)})
        connect(key, &QAction::triggered, this, [this, key] { OnToolbarKey(key->objectName()); });
    chkRotateSave = new QCheckBox(QStringLiteral("保存"), tlPage);
    chkRotateSave->setObjectName(QStringLiteral("chkRotateSave"));
    tlPage->addWidget(chkRotateSave);
    tlPage->addSeparator();

    // The tooltips of opZoomIn and opZoomOut read the other way round; that
    // is how operators know them.
    const struct {
        const char* key;
        const char* tip;
        MouseTool tool;
    } tools[] = {{"opNone", "鼠标操作", MouseTool::None},
                 {"opHand", "手动移动影像", MouseTool::Hand},
                 {"opSelectEyeBall", "鼠标按下时，放大区域", MouseTool::Magnifier},
                 {"opZoomIn", "缩少操作", MouseTool::ZoomIn},
                 {"opZoomOut", "放大操作", MouseTool::ZoomOut},
                 {"opZoomRect", "选择区域放大", MouseTool::ZoomRect}};
    for (const auto& t : tools) {
        QAction* key = AddKey(t.key, QString::fromUtf8(t.tip), ToolIcon(t.tool), true);
        // Copied out of the loop variable so that the lambda holds its own value; the array is
        // gone once this method returns.
        const MouseTool tool = t.tool;
        connect(key, &QAction::triggered, this, [this, key, tool] { OnMouseToolKey(key, tool); });
    }
    tlPage->addSeparator();

    const struct {
        const char* key;
        const char* tip;
        const char* glyph;
        int mode;
    } layouts[] = {{"OnePageView", "单页显示文档", "1", 1},
                   {"TwoPageView", "双页显示文档", "2", 2},
                   {"FourPageView", "", "4", 4},
                   {"EightPageView", "", "8", 8}};
    for (const auto& l : layouts) {
        QAction* key = AddKey(l.key, QString::fromUtf8(l.tip), GlyphIcon(l.glyph), true);
        const int mode = l.mode;
        connect(key, &QAction::triggered, this, [this, key, mode] { OnLayoutKey(key, mode); });
    }
    buttons_.value("OnePageView")->setChecked(true);
}

// Handles the plain keys, which are told apart by object name, on the active tile. Rotation goes
// through Left90 and Right90, which also decide whether the page is saved.
void ImageView::OnToolbarKey(const QString& key) {
    PageTile* tile = Active();
    if (!tile)
        return;
    // The page steps return early because SelectPage, through FillTiles, already refreshes the
    // zoom box.
    if (key == "PrePage") {
        PrePage();
        return;
    }
    if (key == "NextPage") {
        NextPage();
        return;
    }
    // Zooming in by 4/3 and out by 3/4 undo each other: 100% becomes 133.33% and then 100% again.
    if (key == "ZoomIn")
        tile->SetZoomFactor(tile->ZoomFactor() * 4.0 / 3.0);
    else if (key == "ZoomOut")
        tile->SetZoomFactor(tile->ZoomFactor() * 3.0 / 4.0);
    else if (key == "FitToWidth")
        tile->ZoomToFit(PageTile::Fit::Width);
    else if (key == "FitToALL")
        tile->ZoomToFit(PageTile::Fit::WholePage);
    else if (key == "Left90")
        Left90();
    else if (key == "Right90")
        Right90();
    ShowZoom();
}

// Runs after Qt has already flipped the key's checked state, so isChecked tells what the click led
// to. A second click on a pressed layout key leaves it unchecked and falls back to one page.
void ImageView::OnLayoutKey(QAction* key, int mode) {
    if (!Active())
        return;
    // The four layout keys are separate checkable actions, not an exclusive group, so the others
    // have to be released by hand.
    const auto releaseOthers = [this, key] {
        for (const char* name : {"OnePageView", "TwoPageView", "FourPageView", "EightPageView"})
            if (buttons_.value(name) != key)
                buttons_.value(name)->setChecked(false);
    };
    if (mode == 1) {
        ApplyViewMode(1);
        releaseOthers();
    } else if (!key->isChecked()) {
        ApplyViewMode(1);
    } else {
        ApplyViewMode(mode);
        releaseOthers();
    }
}

void ImageView::OnMouseToolKey(QAction* key, MouseTool tool) {
    PageTile* tile = Active();
    if (!tile)
        return;
    for (const auto& [name, keyTool] : kToolKeys)
        if (buttons_.value(name) != key)
            buttons_.value(name)->setChecked(false);
    // Only the active tile gets the tool. Each tile keeps its own, and MarkActiveTile shows the
    // right key again when another tile becomes active.
    tile->SetTool(tool);
}

// --- loading ---------------------------------------------------------------

void ImageView::LoadImage(const QString& fileName, std::int16_t iSelectedPageNum) {
    BusyCursor busy;
    // A copy rather than the reference, since ClearAll empties fileName_ and the argument may be
    // that very string.
    const QString sFileName = fileName; // may be our own path, which ClearAll empties
    ClearAll();
    if (!core::FileExist(sFileName)) {
        Log(QStringLiteral("LoadImage-") + QStringLiteral("file not found: ") + sFileName);
        return;
    }
    fileName_ = sFileName;
    // Set before Attach, because a model that is already loaded leads straight to ShowLoaded,
    // which draws from this file.
    renderer_.SetFile(sFileName);
    renderer_.Clear();
    Attach(sFileName);
    if (!doc_)
        return;
    if (doc_->IsLoaded())
        ShowLoaded(iSelectedPageNum);
    else
        pendingPage_ = iSelectedPageNum; // shown when its model has read it
}

// Finds or makes the model for the file and connects it. A tif in the open batch's folder uses the
// batch's own model, so that viewer and batch work on the same records; anything else gets a
// private model held in ownDoc_.
void ImageView::Attach(const QString& file) {
    // Drops the connections to the former model first, so that its signals can no longer reach
    // this viewer.
    Detach();
    model::DocumentModel* doc = nullptr;
    const QFileInfo info(file);
    if (batch_ && batch_->IsOpen() &&
        QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(batch_->Path()) &&
        info.suffix() == QLatin1String("tif"))
        doc = batch_->Document(info.completeBaseName());
    // Also reached when the file lies in the batch folder but the batch knows no document of that
    // name.
    if (!doc) {
        ownDoc_ = std::make_unique<model::DocumentModel>(file, false, nullptr, false);
        doc = ownDoc_.get();
    }
    doc_ = doc;
    // pendingPage_ is read when the signal arrives, so it is the page LoadImage left there.
    connect(doc, &model::DocumentModel::Loaded, this, [this] { ShowLoaded(pendingPage_); });
    // The pages already drawn keep their pictures under their new numbers:
    // after an edit only pages not drawn before are decoded.
    connect(doc, &model::DocumentModel::PagesInserted, this, [this](int first, int count) {
        // Inserting 2 pages at page 3 leaves page 2 alone and turns page 3 into 5; the first
        // inserted page becomes the selected one.
        ShowPages(first, [first, count](int p) { return p < first ? p : p + count; });
    });
    connect(doc, &model::DocumentModel::PagesRemoved, this, [this](int first, int count) {
        // Removing 2 pages from page 3 on keeps page 2, maps 3 and 4 to 0, which stands for no
        // page, and turns 5 into 3.
        ShowPages(first, [first, count](int p) {
            return p < first ? p : p < first + count ? 0 : p - count;
        });
    });
    connect(doc, &model::DocumentModel::PageMoved, this, [this](int from, int to) {
        // Moving page 2 to 5 maps 2 to 5 and shifts 3, 4 and 5 down by one; moving 5 to 2 maps 5
        // to 2 and shifts 2, 3 and 4 up by one. Pages outside that range keep their number.
        ShowPages(to, [from, to](int p) {
            if (p == from)
                return to;
            if (from < to && p > from && p <= to)
                return p - 1;
            if (from > to && p >= to && p < from)
                return p + 1;
            return p;
        });
    });
    connect(doc, &model::DocumentModel::PagesChanged, this, [this](int first, int last) {
        // The numbers stay the same, but the changed pages map to 0 so that their old pictures are
        // not carried over. The selection stays where it is.
        ShowPages(selectedPageNum_,
                  [first, last](int p) { return p >= first && p <= last ? 0 : p; });
    });
    connect(doc, &model::DocumentModel::Reset, this, [this] {
        // No renumbering can be given after a reset, so ShowPages clears all the drawn pictures
        // instead.
        if (doc_ && doc_->IsLoaded())
            ShowPages(selectedPageNum_);
    });
    connect(doc, &model::DocumentModel::MarksChanged, this, &ImageView::OnMarksChanged);
    // The page commands rest while an edit runs (their hosts listen).
    connect(doc, &model::DocumentModel::BusyChanged, this, &ImageView::EditableChanged);
    connect(doc, &model::DocumentModel::HistoryChanged, this, &ImageView::HistoryChanged);
    // The new document has its own history, so hosts have to ask CanUndo and CanRedo again.
    emit HistoryChanged();
}

// Disconnects before the model may be destroyed and clears doc_ before freeing ownDoc_, so doc_
// never points to a freed private model. A model that belongs to the batch is only let go.
void ImageView::Detach() {
    if (doc_)
        doc_->disconnect(this);
    doc_ = nullptr;
    ownDoc_.reset();
}

// Called once the model has read its file, either straight from LoadImage or by the Loaded signal.
// A failed load is reported and leaves the toolbar disabled, as ClearAll set it.
void ImageView::ShowLoaded(std::int16_t page) {
    if (!doc_)
        return;
    if (!doc_->LoadFailure().ok()) {
        ShowMessage(QStringLiteral("生成图像对象时出错."), core::AppTitle, MessageIcon::Critical);
        Log(QStringLiteral("LoadDocumentObject-Err:") + doc_->LoadFailure().detail());
        return;
    }
    const std::int16_t count = PageCount();
    FillPageBox(count);
    // A page outside the document falls back to page 1, not to the nearest end as in SelectPage.
    SelectPage(page >= 1 && page <= count ? page : 1);
    tlPage->setEnabled(count > 0);
}

// Redraws the view after the document's pages changed. The argument renumber maps an old page
// number to its new one, 0 meaning none; without it every drawn picture is dropped. The argument
// select is the page that should be selected afterwards.
void ImageView::ShowPages(int select, const std::function<int(int)>& renumber) {
    if (!doc_ || fileName_.isEmpty())
        return;
    // In the four- and eight-page layouts the tiles keep showing from the
    // same place when the selected page is still among them: the view does
    // not jump, and only pages not drawn before are decoded.
    const int firstShown = ImgView[0]->HasPage() ? ImgView[0]->TagPage() : 0;
    // The first tile's page follows the edit: with pages 5 to 8 shown, inserting 2 pages at page 3
    // makes it 7.
    int first = firstShown > 0 && renumber ? renumber(firstShown) : firstShown;
    if (first == 0)
        first = firstShown; // the first page shown went: the next one takes its place
    // The file's pages moved under the caches and the tiles.
    if (renumber)
        renderer_.Renumber(renumber);
    else
        renderer_.Clear();
    for (PageTile* tile : ImgView)
        tile->Release();
    const std::int16_t count = PageCount();
    if (cboPage->count() != count)
        FillPageBox(count);
    tlPage->setEnabled(count > 0);
    if (count > 0) {
        // Clamped because an edit can leave fewer pages: with page 9 selected and 8 left, page 8
        // is taken.
        const int page = std::clamp(select, 1, int(count));
        // The layouts of four and eight can start at any page, so the old start is kept if the
        // wanted page is still in view. The two-page layout pairs pages by odd and even and takes
        // the other branch.
        if (viewMode_ >= 4 && first >= 1 && first <= count && page > first &&
            page < first + viewMode_) {
            // SelectPage fills the tiles from the old start and selects that page; SelectTile then
            // moves the selection on. With 5 to 8 shown and page 7 wanted, that is tile 2.
            SelectPage(std::int16_t(first));
            if (ImgView[page - first]->HasPage())
                SelectTile(page - first);
        } else {
            SelectPage(std::int16_t(page));
        }
    } else {
        selectedPageNum_ = -1;
    }
    emit PagesChanged();
}

// Marks are painted on the tiles in the two-page layout only, so the other layouts just pass the
// news on to the hosts.
void ImageView::OnMarksChanged(int first, int last) {
    for (int i = 0; i < viewMode_ && i < 8; ++i)
        if (ImgView[i]->HasPage() && ImgView[i]->TagPage() >= first &&
            ImgView[i]->TagPage() <= last && viewMode_ == 2)
            LoadPageRemark(i, ImgView[i]->TagPage());
    emit PagesChanged();
}

void ImageView::Report(const core::Result& result, const QString& fallback,
                       const QString& caption) {
    ReportEdit(result, fallback, caption);
}

// Brings the box to the entries 1 to count by trimming or adding at the end: from 5 entries a
// count of 7 adds 6 and 7, a count of 3 removes 5 and 4. The flag is raised throughout because
// removing the current entry changes the index and would otherwise select a page.
void ImageView::FillPageBox(int count) {
    // The entries are the numbers 1..count: only the tail changes.
    suppressPageBox_ = true;
    while (cboPage->count() > count)
        cboPage->removeItem(cboPage->count() - 1);
    QStringList entries;
    for (int i = cboPage->count() + 1; i <= count; ++i)
        entries << QString::number(i);
    cboPage->addItems(entries);
    suppressPageBox_ = false;
}

// Returns the viewer to the state without a file. The model goes first, so that none of its
// signals can reach tiles that are being emptied, and selectedPageNum_ becomes -1, the value for
// no selection.
void ImageView::ClearAll() {
    selectedPageNum_ = -1;
    LayoutTiles();
    emit PageViewType(0);
    // Every edit saved the records as it went: nothing to write back.
    Detach();
    for (PageTile* tile : ImgView) {
        tile->Tag.clear();
        tile->Release();
        tile->HideRemark();
    }
    // A cleared viewer shows no file: its page count reads 0, so hosts
    // disable their page commands.
    fileName_.clear();
    renderer_.Clear();
    tlPage->setEnabled(false);
}

void ImageView::Refresh() {
    LayoutTiles();
}

// Releases the tiles and their pictures and then closes the global state through core, so it
// belongs at the end of use.
void ImageView::Terminate() {
    for (PageTile* tile : ImgView) {
        tile->Release();
        tile->Tag.clear();
    }
    renderer_.Clear();
    core::CloseGlobalVariable();
}

// --- properties ------------------------------------------------------------

std::int16_t ImageView::PageCount() const {
    // Zero until the model has read its file. Callers rely on this to refuse page commands while
    // loading.
    return doc_ && doc_->IsLoaded() ? doc_->PageCount() : std::int16_t(0);
}

QString ImageView::ImageInfo() const {
    return QString::number(PageCount());
}

const docstore::Document* ImageView::Document() const {
    // Points into the attached model, so it must not be kept beyond the next LoadImage or
    // ClearAll.
    return doc_ && doc_->IsLoaded() ? &doc_->Records() : nullptr;
}

QString ImageView::DocumentID() const {
    if (doc_)
        return doc_->Name();
    return core::FileBaseName(fileName_).value_or(QString());
}

float ImageView::ZoomFactor() const {
    PageTile* tile = Active();
    return tile ? float(tile->ZoomFactor()) : 0.0f;
}

void ImageView::SetZoomFactor(float factor) {
    if (PageTile* tile = Active())
        tile->SetZoomFactor(factor);
}

void ImageView::ZoomToFit(int fitMode) {
    // 0 fits the width and 2 the whole page; any other value is ignored and leaves the zoom as it
    // is.
    if (fitMode != 0 && fitMode != 2)
        return;
    if (PageTile* tile = Active())
        tile->ZoomToFit(fitMode == 0 ? PageTile::Fit::Width : PageTile::Fit::WholePage);
}

namespace {

struct PageFacts {
    int bpp = 0;
    double dpiX = 0, dpiY = 0;
    int width = 0, height = 0;
};

} // namespace

// Gathers the facts behind the five image properties; nullopt becomes an invalid QVariant there.
static std::optional<PageFacts> ActivePageFacts(PageTile* tile, const QString& file) {
    if (!tile || !tile->HasPage())
        return std::nullopt;
    // A working image in the tile takes precedence, because a rotation that was not saved has
    // changed width and height while the file still has the old ones.
    if (const imaging::Image* edited = tile->EditedImage()) {
        return PageFacts{edited->BitsPerPixel(), double(edited->XResolution()),
                         double(edited->YResolution()), edited->Width(), edited->Height()};
    }
    const auto info = imaging::GetImageInfo(file, tile->ShownPage());
    if (!info)
        return std::nullopt;
    return PageFacts{info->bitsPerPixel, double(info->xDpi), double(info->yDpi), info->width,
                     info->height};
}

QVariant ImageView::ImageIBPP() const {
    auto facts = ActivePageFacts(Active(), fileName_);
    return facts ? QVariant(qint16(facts->bpp)) : QVariant();
}
QVariant ImageView::ImageDPI_X() const {
    auto facts = ActivePageFacts(Active(), fileName_);
    return facts ? QVariant(facts->dpiX) : QVariant();
}
QVariant ImageView::ImageDPI_Y() const {
    auto facts = ActivePageFacts(Active(), fileName_);
    return facts ? QVariant(facts->dpiY) : QVariant();
}
QVariant ImageView::ImageWidth() const {
    auto facts = ActivePageFacts(Active(), fileName_);
    return facts ? QVariant(qint32(facts->width)) : QVariant();
}
QVariant ImageView::ImageHeight() const {
    auto facts = ActivePageFacts(Active(), fileName_);
    return facts ? QVariant(qint32(facts->height)) : QVariant();
}

// Null when the index is out of range, so callers test the result before use.
PageTile* ImageView::Active() const {
    return activeTile_ >= 0 && activeTile_ < 8 ? ImgView[activeTile_] : nullptr;
}

void ImageView::SetViewMode(int mode) {
    if (mode != 1 && mode != 2 && mode != 4 && mode != 8) {
        Log(QStringLiteral("ViewMode-Err:") + QStringLiteral("no layout of %1 pages").arg(mode));
        return;
    }
    // Written by a host: the layout keys show the layout.
    buttons_.value("OnePageView")->setChecked(mode == 1);
    // Setting the checked state from code does not emit triggered, so OnLayoutKey stays out of it
    // and the layout is applied exactly once, below.
    buttons_.value("TwoPageView")->setChecked(mode == 2);
    buttons_.value("FourPageView")->setChecked(mode == 4);
    buttons_.value("EightPageView")->setChecked(mode == 8);
    ApplyViewMode(mode);
}

// Tiles are shown and placed first and filled afterwards, because the pictures are drawn for the
// tiles' final size. With no file or no selection only the arrangement changes.
void ImageView::ApplyViewMode(int mode) {
    viewMode_ = mode;
    SetViewType();
    if (!fileName_.isEmpty() && selectedPageNum_ != -1)
        SelectPage(selectedPageNum_);
}

// --- layout ----------------------------------------------------------------

void ImageView::SetViewType() {
    // Every tile loses its Tag, but only the ones the layout hides give up their page and remark;
    // the visible ones are filled anew by SelectPage.
    for (int i = 0; i < 8; ++i) {
        PageTile* tile = ImgView[i];
        tile->Tag.clear();
        if (i < viewMode_) {
            tile->setVisible(true);
        } else {
            tile->setVisible(false);
            tile->Release();
            tile->HideRemark();
        }
    }
    LayoutTiles();
}

// Places the tiles of the current layout in the frame; the others are hidden and keep their old
// geometry. Sides are kept at 1 pixel or more, even when the frame is still smaller than the gaps.
void ImageView::LayoutTiles() {
    const int w = FrameImageView->width();
    const int h = FrameImageView->height();
    const auto place = [this](int i, int x, int y, int tw, int th) {
        ImgView[i]->setGeometry(x, y, std::max(1, tw), std::max(1, th));
    };
    switch (viewMode_) {
    case 2: {
        // The right tile takes the odd pixel: a width of 801 gives 399, the gap of 2 and 400.
        const int left = (w - kTileGap) / 2;
        place(0, 0, 0, left, h);
        place(1, left + kTileGap, 0, w - left - kTileGap, h);
        break;
    }
    case 4: {
        const int tw = (w - kTileGap) / 2, th = (h - kTileGap) / 2;
        for (int i = 0; i < 4; ++i)
            place(i, (i % 2) * (tw + kTileGap), (i / 2) * (th + kTileGap), tw, th);
        break;
    }
    case 8: {
        // All eight tiles come out equal. At a width of 1000 each is (1000 - 6) / 4 = 248 wide,
        // and tile 5 sits in the second row at x = 250. DrawAhead relies on equal sizes when it
        // draws for tile 0.
        const int tw = (w - 3 * kTileGap) / 4, th = (h - kTileGap) / 2;
        for (int i = 0; i < 8; ++i)
            place(i, (i % 4) * (tw + kTileGap), (i / 4) * (th + kTileGap), tw, th);
        break;
    }
    default:
        place(0, 0, 0, w, h);
        break;
    }
}

void ImageView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    LayoutTiles();
}

// --- page selection ----------------------------------------------------------

void ImageView::SelectPage(std::int16_t iPageNum) {
    // Makes a page the selected one and fills the tiles around it. Numbers out of range are pulled
    // to the nearest end, so callers such as NextPage may overshoot.
    if (fileName_.isEmpty())
        return; // nothing loaded: nothing to select
    BusyCursor busy;
    int page = iPageNum;
    const int count = PageCount();
    if (page <= 0)
        page = 1;
    if (page > count)
        page = count;
    // The flag keeps the box's own change signal from calling SelectPage a second time.
    suppressPageBox_ = true;
    cboPage->setCurrentIndex(page - 1);
    suppressPageBox_ = false;
    // Comes before the steps below: it chooses activeTile_, which MarkActiveTile paints, and sets
    // the pages that SetPageButtons looks at. The event goes out last, when hosts can read a
    // consistent state.
    FillTiles(page);
    selectedPageNum_ = std::int16_t(page);
    MarkActiveTile();
    SetPageButtons();
    emit SelectedPageNumEvent();
}

// Puts page p and its neighbours into the tiles of the layout and chooses the active tile. Tiles
// past the last page are emptied.
void ImageView::FillTiles(int p) {
    const int count = PageCount();
    if (viewMode_ == 1) {
        if (p >= 1 && p <= count) {
            LoadImagePage(0, p);
            activeTile_ = 0;
        }
        for (PageTile* tile : ImgView)
            tile->HideRemark();
    } else if (doc_) {
        int first = p;
        // Pairs start at an odd page: p = 6 shows 5 and 6, p = 5 shows the same pair. The larger
        // layouts start at p itself.
        if (viewMode_ == 2)
            first = (p % 2 == 1) ? p : p - 1;
        // The selected page is drawn now; the others, unless drawn before,
        // off the window's thread, and show as they arrive.
        for (int i = 0; i < viewMode_; ++i) {
            const int page = first + i;
            if (page > count)
                EmptyTile(i);
            else if (page == p || renderer_.HasRendered(page, ImgView[i]->size()))
                LoadImagePage(i, page);
            else
                DrawTileLater(i, page);
        }
        // In the layouts of four and eight the selected page is in the first tile; in a pair it is
        // in the second when p is even.
        activeTile_ = 0;
        if (viewMode_ == 2) {
            if (p != first && ImgView[1]->HasPage())
                activeTile_ = 1;
            LoadPageRemark(0, first);
            if (ImgView[1]->HasPage())
                LoadPageRemark(1, first + 1);
            else
                ImgView[1]->HideRemark();
        } else {
            for (PageTile* tile : ImgView)
                tile->HideRemark();
        }
    }
    ShowZoom();
    DrawAhead();
}

// Prepares the page after the last one shown and the page before the first, so that the next step
// in either direction finds its picture ready. Showing 5 and 6, that is 7 and 4. Pages outside the
// document or already drawn at this size are skipped.
void ImageView::DrawAhead() {
    if (!doc_ || !doc_->IsLoaded() || fileName_.isEmpty())
        return;
    const int shown = std::clamp(viewMode_, 1, 8);
    const int first = ImgView[0]->HasPage() ? ImgView[0]->TagPage() : 0;
    if (first < 1)
        return;
    const QSize box = ImgView[0]->size();
    const int count = PageCount();
    for (int page : {first + shown, first - 1}) {
        if (page < 1 || page > count || renderer_.HasRendered(page, box))
            continue;
        // The result only goes into the cache and no tile is touched. A stale or unreadable page
        // is simply dropped, since it will be drawn when it is really shown.
        DrawOffThread(DrawingAhead(), page, box,
                      [this, page, box](const QImage& picture, QSize size, bool stale) {
                          if (!stale && !picture.isNull())
                              renderer_.StoreRendered(page, box, picture, size);
                      });
    }
}

// Reads and scales a page on a pool thread and passes the picture to arrived on the window's
// thread. The callback gets a null picture with stale false when the page could not be read, and
// is not called at all when the viewer or its document has changed in the meantime.
void ImageView::DrawOffThread(QThreadPool& pool, int page, QSize box, Arrival arrived) {
    // Drawn from the file as it is now; the picture is handed on only when
    // no edit started meanwhile and none reached the viewer, so it belongs
    // to the number it is kept under.
    const int version = doc_->Version();
    const std::function<int()> fileVersion = doc_->FileVersion();
    // The worker only carries these two pointers along. They are tested and used on the window's
    // thread, where the objects live, because either may be destroyed while the page is being
    // read.
    const QPointer<ImageView> self(this);
    const QPointer<model::DocumentModel> doc(doc_);
    pool.start([self, doc, file = fileName_, page, box, version, fileVersion,
                arrived = std::move(arrived)] {
        QImage picture;
        QSize pageSize;
        // Checked before reading to save the work, and again after it, because an edit can rewrite
        // the file while the page is being decoded.
        if (fileVersion() == version) {
            const core::Expected<imaging::Image> image = imaging::ReadPage(file, page);
            if (image && !image->IsEmpty() && fileVersion() == version) {
                picture = imaging::ToQImage(*image, box);
                pageSize = QSize(image->Width(), image->Height());
            }
        }
        // Back on the window's thread, where the viewer may be gone.
        QMetaObject::invokeMethod(
            qApp,
            [self, doc, file, version, fileVersion, picture, pageSize, arrived] {
                // Queued on qApp rather than on the viewer, so this runs even if the viewer is
                // gone and has to find that out here. Another model or file means the page number
                // no longer refers to the same document.
                if (!self || !doc || self->doc_ != doc || self->fileName_ != file)
                    return;
                // Two counters are compared: the model's, for edits it has taken over, and the
                // file's, for edits whose signals have not arrived yet. Either one moving makes
                // the page number doubtful.
                const bool stale = doc->Version() != version || fileVersion() != version;
                arrived(stale ? QImage() : picture, pageSize, stale);
            },
            Qt::QueuedConnection);
    });
}

// Marks the tile as waiting and orders its picture. The ticket ties the answer to this order: if
// the tile is given another page before the picture arrives, its stored ticket differs and the
// late answer is ignored.
void ImageView::DrawTileLater(int tile, int page) {
    ImgView[tile]->AwaitPage(page);
    const quint64 ticket = ++lastTicket_;
    tileTickets_[std::size_t(tile)] = ticket;
    const QSize box = ImgView[tile]->size();
    DrawOffThread(
        DrawingShown(), page, box,
        [this, tile, page, box, ticket](const QImage& picture, QSize size, bool stale) {
            if (tileTickets_[std::size_t(tile)] != ticket)
                return; // the tile was given another page meanwhile
            if (stale) {
                // An edit came between: drawn again from the file as it is
                // now, once the edits asked for have run (an edit that
                // moves pages gives the tiles their pages anew).
                QTimer::singleShot(doc_ && doc_->IsBusy() ? 40 : 0, this, [this, tile, ticket] {
                    // Tested again after the delay, since the tile may have been filled or
                    // reassigned while the timer ran. The page is read from the tile, not taken
                    // from the old order.
                    if (tileTickets_[std::size_t(tile)] == ticket && ImgView[tile]->Awaiting())
                        DrawTileLater(tile, ImgView[tile]->TagPage());
                });
                return;
            }
            // Without a picture (unreadable) the tile draws the page itself
            // and says why it could not.
            if (!picture.isNull())
                renderer_.StoreRendered(page, box, picture, size);
            // Comes after the picture was stored, so that the tile's load can take it from the
            // shared renderer instead of reading the file again.
            DrawNow(tile);
            if (tile == activeTile_)
                ShowZoom();
        });
}

// Ends a tile's wait by loading its page on the spot. Writing 0 cancels the open ticket, so a
// picture still on its way is ignored. The mouse handlers call this first, so that they work on a
// loaded page; a tile that is not waiting is left alone.
void ImageView::DrawNow(int tile) {
    PageTile* t = ImgView[tile];
    tileTickets_[std::size_t(tile)] = 0;
    if (t->Awaiting())
        LoadImagePage(tile, t->TagPage());
}

bool ImageView::TilesDrawn() const {
    for (int i = 0; i < std::clamp(viewMode_, 1, 8); ++i)
        if (ImgView[i]->Awaiting())
            return false;
    return true;
}

// A page that cannot be loaded is only logged. Its tile loses the Tag, so SetPageButtons sees an
// empty place there.
void ImageView::LoadImagePage(int tile, int page) {
    if (const core::Result loaded = ImgView[tile]->LoadImagePage(page); !loaded) {
        ImgView[tile]->Tag.clear();
        Log(QStringLiteral("LoadImagePage Err：-") + loaded.text());
    }
}

void ImageView::EmptyTile(int tile) {
    ImgView[tile]->Release();
    ImgView[tile]->Tag.clear();
}

void ImageView::LoadPageRemark(int tile, int page) {
    PageTile* t = ImgView[tile];
    t->HideRemark();
    if (!doc_)
        return;
    docstore::PagePtr record = doc_->Record(page);
    if (!record)
        return;
    // A delete or blank mark hides the barcode text: a page that has both shows only the mark.
    if (record->RemarkValue == docstore::kRemarkDeletePage ||
        record->RemarkValue == docstore::kRemarkBlankPage)
        t->ShowRemark(record->RemarkValue, 330);
    else if (!record->BarcodeValue.isEmpty())
        t->ShowRemark(QStringLiteral("条码页:") + record->BarcodeValue, 400);
}

// Repaints the backgrounds so that one tile stands out as active, and brings the tool keys in line
// with it. Call it after every change of activeTile_.
void ImageView::MarkActiveTile() {
    for (int i = 0; i < 8; ++i)
        ImgView[i]->SetBackground(i == activeTile_ ? kActiveTileColour : kTileColour);
    // The tool keys show the tool of the tile they act on.
    if (const PageTile* tile = Active())
        for (const auto& [name, tool] : kToolKeys)
            if (QAction* key = buttons_.value(name))
                key->setChecked(tile->Tool() == tool);
}

void ImageView::ShowZoom() {
    if (PageTile* tile = Active())
        cboZoom->setEditText(ZoomText(tile->ZoomFactor()));
}

// Works from the pages in the first and last tile of the layout, so it has to run after they are
// filled. The first matching rule decides, which is why the test for page 1 wins over the test for
// the end.
void ImageView::SetPageButtons() {
    QAction* pre = buttons_.value("PrePage");
    QAction* next = buttons_.value("NextPage");
    const QString first = ImgView[0]->Tag;
    const QString last = ImgView[std::clamp(viewMode_, 1, 8) - 1]->Tag;
    if (first == QLatin1String("1")) {
        pre->setEnabled(false);
        next->setEnabled(true);
    } else if (last.isEmpty() || last.toInt() >= cboPage->count()) {
        // An empty last tile means that the document ended inside the layout: ten pages shown by
        // fours from page 8 fill three tiles and leave the fourth without a Tag.
        pre->setEnabled(true);
        next->setEnabled(false);
    } else {
        pre->setEnabled(true);
        next->setEnabled(true);
    }
}

// Moves on by a whole layout from the first tile's page, whichever tile is selected: showing 5 to
// 8 leads to 9. Past the end it takes the last page, so with 8 pages the same step selects 8.
void ImageView::NextPage() {
    if (cboPage->count() == 0)
        return;
    const int a = ImgView[0]->HasPage() ? ImgView[0]->TagPage() : 0;
    int target = a + viewMode_;
    if (target >= cboPage->count())
        target = cboPage->count();
    SelectPage(std::int16_t(target));
}

void ImageView::PrePage() {
    if (cboPage->count() == 0)
        return;
    const int a = ImgView[0]->HasPage() ? ImgView[0]->TagPage() : 0;
    int target = 1;
    switch (viewMode_) {
    case 1:
        // The one-page layout steps from the selected page, while the others step from the page in
        // the first tile.
        target = std::max(1, selectedPageNum_ - 1);
        break;
    case 2:
        // The page just before the pair is enough: from 5 and 6 the target is 4, and FillTiles
        // shows 3 and 4 with page 4 active.
        target = a >= 3 ? a - 1 : 1;
        break;
    case 4:
        // A full layout back, stopping at page 1: a start of 7 leads to 3, a start of 3 to 1.
        target = a >= 5 ? a - 4 : 1;
        break;
    case 8:
        target = a >= 9 ? a - 8 : 1;
        break;
    default:
        break;
    }
    SelectPage(std::int16_t(target));
}

void ImageView::FristPage() {
    SelectPage(1);
}

void ImageView::LastPage() {
    SelectPage(PageCount());
}

// Reached both by a change of the box and by Enter through eventFilter. Code that updates the box
// itself raises suppressPageBox_ to keep this quiet.
void ImageView::OnPageChosen() {
    if (suppressPageBox_ || cboPage->currentIndex() < 0)
        return;
    const QString text = cboPage->currentText().trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    const int page = text.toInt(&ok);
    if (!ok) {
        ShowMessage(QStringLiteral("输入的不是有效页数!"), QStringLiteral("ImageView"),
                    MessageIcon::Information);
        return;
    }
    // Clamped before the narrowing to 16 bits, where a large number would wrap to some other page;
    // SelectPage then limits it to the real page count.
    SelectPage(std::int16_t(std::clamp(page, -1, int(docstore::Document::kMaxPages))));
}

void ImageView::OnZoomChosen(int index) {
    // One factor for each entry of cboZoom, in the order BuildToolbar adds them: index 3 is 200%
    // and gives 2.0.
    static constexpr double kFactors[] = {0.25, 0.5, 1.0, 2.0, 4.0};
    SetZoomFactor(index >= 0 && index < 5 ? float(kFactors[index]) : 0.0f);
}

// Takes a typed zoom with or without the percent sign: "150 %" loses its last character, is
// trimmed to 150 and becomes 1.5.
void ImageView::OnZoomEntered() {
    QString text = cboZoom->currentText().trimmed();
    if (text.isEmpty())
        return;
    if (text.contains('%'))
        text.chop(1);
    bool ok = false;
    const double factor = text.trimmed().toDouble(&ok) * 0.01;
    // A factor the tiles cannot take is refused, and the box shows the zoom
    // in force again, rather than the factor being changed silently.
    if (!ok || !PageTile::ZoomInRange(factor)) {
        ShowMessage(QStringLiteral("输入的不是有效的数字值!"), ViewerTitle(),
                    MessageIcon::Information);
        ShowZoom();
        return;
    }
    SetZoomFactor(float(factor));
}

bool ImageView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FrameImageView && event->type() == QEvent::Resize) {
        LayoutTiles();
        // Not consumed, so the frame still handles its own resize.
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == cboPage) {
                OnPageChosen();
                return true;
            }
            // The page box gets this filter before the zoom box is built, hence the test for null.
            if (cboZoom && watched == cboZoom->lineEdit()) {
                OnZoomEntered();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The viewer's own rubber band: always with the right button, with the left
// only while drawing is allowed. The mouse tools work on their own.
void ImageView::OnTileMouseDown(int index, Qt::MouseButton button, QPoint pos) {
    if (button != Qt::RightButton && !allowDrawing_)
        return;
    // The tile may still be waiting for its picture; it is loaded now so that the band is drawn on
    // a real page.
    DrawNow(index);
    PageTile* tile = ImgView[index];
    tile->StartRubberBand(pos);
    lastBand_ = QRect(pos, QSize(0, 0));
    moved_ = false;
    mouseDown_ = true;
}

void ImageView::OnTileMouseMove(int index, Qt::MouseButtons buttons, QPoint pos) {
    // Besides the button rule, a band must have been started: without mouseDown_ a drag that began
    // elsewhere would extend a band that does not exist.
    if ((!(buttons & Qt::RightButton) && !allowDrawing_) || !mouseDown_)
        return;
    moved_ = true;
    PageTile* tile = ImgView[index];
    tile->ExtendRubberBand(pos);
    lastBand_ = tile->RubberBand();
}

imaging::Image ImageView::CopyRubberbandDib() const {
    PageTile* tile = Active();
    return tile ? tile->CopyRubberband() : imaging::Image();
}

// Opens the magnifier window on a copied area, which it takes over. The window is created on first
// use as a child of the viewer and then reused. An empty area opens nothing, which covers a click
// without a drag if that copies nothing.
void ImageView::ShowEyeBall(imaging::Image area, QSize band) {
    if (!allowShowEyeBall_ || area.IsEmpty())
        return;
    if (!eyeBall_)
        eyeBall_ = new FrmEyeBall(this);
    // Twice as large as the band on the screen.
    eyeBall_->FitTo(band * kEyeBallMagnification);
    eyeBall_->show();
    eyeBall_->ShowEyeBallFromDIB(std::move(area));
}

// Ends a mouse action on a tile: magnifies the band, makes the tile active, selects its page and,
// for the right button, opens the page menu. The order matters, since the band is copied before
// the tile is loaded or selected again.
void ImageView::OnTileReleased(int index, Qt::MouseButton button, QPoint globalPos) {
    if (button == Qt::LeftButton && mouseDown_)
        ShowEyeBall(ImgView[index]->CopyRubberband(), ImgView[index]->RubberBand().size());
    mouseDown_ = false;
    moved_ = false;
    activeTile_ = index;
    DrawNow(index);
    MarkActiveTile();
    // The zoom box follows the tile the operator works on, and zooms done
    // with the mouse.
    ShowZoom();
    const int q = ImgView[index]->TagPage();
    // An empty tile can become active, but it must not become the selection because it has no page
    // number to offer.
    const bool isPage = ImgView[index]->HasPage() && q >= 1 && q <= PageCount();
    // The page clicked is the selected page, with either button: every
    // page command acts on the page the operator points at.
    if (isPage && q != selectedPageNum_)
        SelectTile(index);
    if (button == Qt::RightButton) {
        // Worked out after the selection has moved, so the menu describes the page under the
        // pointer. While the document cannot be edited, the mark entries are greyed out and the
        // check is cleared.
        const bool selected = IsEditable() && selectedPageNum_ >= 1;
        mnuRemarkerBarcode->setEnabled(selected);
        mnuRemarkerDelete->setEnabled(selected);
        mnuRemarkerDelete->setChecked(selected && SelectedMark() == model::PageMark::Delete);
        mnuPageUndo->setEnabled(CanUndo());
        mnuPageRedo->setEnabled(CanRedo());
        mnuPageAction->popup(globalPos);
    }
}

// Does the bookkeeping of SelectPage without filling the tiles, so the picture does not jump under
// the operator's pointer. The page must be present in the tile; callers test HasPage beforehand.
void ImageView::SelectTile(int tile) {
    // The layout stays as it is (the tiles show the same pages); only the
    // selection moves to the tile's page.
    DrawNow(tile);
    const int page = ImgView[tile]->TagPage();
    activeTile_ = tile;
    selectedPageNum_ = std::int16_t(page);
    suppressPageBox_ = true;
    cboPage->setCurrentIndex(page - 1);
    suppressPageBox_ = false;
    MarkActiveTile();
    ShowZoom();
    SetPageButtons();
    emit SelectedPageNumEvent();
}

// --- page commands -----------------------------------------------------------

bool ImageView::CheckPageNumber(std::int16_t iPageNo, bool bShowMsg) const {
    // Accepts 0 as well as 1 to the page count, so this is not a proof that the page exists. A
    // negative number always fails, and MovePageTo uses -1 just to show the message.
    if (iPageNo >= 0 && iPageNo <= PageCount())
        return true;
    if (bShowMsg)
        ShowMessage(QStringLiteral("页码不存在！"), ViewerTitle(), MessageIcon::Critical);
    return false;
}

// Returning true means that the insertion was handed to the model, not that it is done. The
// outcome arrives later through finished; when false is returned, finished is never called.
bool ImageView::InsertIntoPage(const QString& sSourceFile, Finished finished) {
    const std::int16_t count = PageCount();
    if (count <= 0 || !IsEditable() || !CheckPageNumber(selectedPageNum_, false))
        return false;
    // The check above lets 0 pass, while pages start at 1, so the new pages go before page 1 in
    // that case.
    const std::int16_t at = std::max<std::int16_t>(selectedPageNum_, 1);
    doc_->InsertPages(sSourceFile, at, IsInsertAllPage,
                      [this, finished](const core::Result& inserted) {
                          Report(inserted, QStringLiteral("插入页失败!"), QStringLiteral("错误"));
                          if (finished)
                              finished(inserted.ok());
                      });
    return true;
}

bool ImageView::AppendPage(const QString& sSourceFile, Finished finished) {
    const std::int16_t count = PageCount();
    // A document that is already at the page limit is refused here; how many pages the source adds
    // is not looked at in this place.
    if (count >= docstore::Document::kMaxPages || !IsEditable())
        return false;
    doc_->AppendPages(sSourceFile, IsAppendAllPage, [this, finished](const core::Result& appended) {
        Report(appended, QStringLiteral("追加页失败!"), QStringLiteral("提示"));
        if (finished)
            finished(appended.ok());
    });
    return true;
}

bool ImageView::DeletePage() {
    if (!IsEditable())
        return false;
    if (!AskYesNo(QStringLiteral("确认删除当前选定的页?"), QStringLiteral("删除页"), this))
        return false;
    if (PageCount() == 1) {
        ShowMessage(QStringLiteral("文档只有一页，因此不能删除!"), QStringLiteral("删除页"),
                    MessageIcon::Critical);
        return false;
    }
    // Tested again because the question box runs its own event loop, and during that time an edit
    // may have started or the selection may have gone.
    if (selectedPageNum_ < 1 || !IsEditable())
        return false;
    doc_->DeletePage(selectedPageNum_, [this](const core::Result& deleted) {
        Report(deleted, QStringLiteral("删除页失败！"), core::AppTitle);
    });
    return true;
}

bool ImageView::Undo() {
    return StepHistory(true);
}

bool ImageView::Redo() {
    return StepHistory(false);
}

bool ImageView::CanUndo() const {
    return doc_ && IsEditable() && doc_->History().canUndo;
}

bool ImageView::CanRedo() const {
    return doc_ && IsEditable() && doc_->History().canRedo;
}

// Shared by Undo and Redo. CanUndo and CanRedo already require a model, so doc_ can be used
// without another test; true means that the step was started, and a failure is reported later.
bool ImageView::StepHistory(bool back) {
    if (back ? !CanUndo() : !CanRedo())
        return false;
    const auto report = [this, back](const core::Result& result) {
        Report(result, back ? QStringLiteral("撤消失败！") : QStringLiteral("重做失败！"),
               core::AppTitle);
    };
    if (back)
        doc_->Undo(report);
    else
        doc_->Redo(report);
    return true;
}

// False only when the document cannot be edited. Declining the question counts as handled and
// returns true, so the result does not tell whether pages were deleted.
bool ImageView::DeleteAllRemarkPages() {
    if (!IsEditable())
        return false;
    if (!AskYesNo(QStringLiteral("确认删除所有已作标记的页吗？"), QStringLiteral("删除已标记页"),
                  this))
        return true;
    if (!doc_)
        return true;
    doc_->DeleteMarkedPages([this](const core::Result& deleted, model::MarkedDeletion outcome) {
        if (!deleted)
            Report(deleted, QStringLiteral("删除标记页时失败，请重新检查，然后再执行该操作！"),
                   core::AppTitle);
        else if (outcome.keptFirstPage)
            ShowMessage(
                QStringLiteral("文档的所有页都已作标记，文档至少要保留一页，因此第1页未删除!"),
                core::AppTitle, MessageIcon::Information);
    });
    return true;
}

// Moves the selected page in front of page InsertBefore, counted before the move. The view follows
// when the model emits PageMoved.
void ImageView::MovePage(std::int16_t InsertBefore) {
    const std::int16_t from = selectedPageNum_;
    const std::int16_t count = PageCount();
    if (from < 1 || from > count || !IsEditable())
        return;
    doc_->MovePage(from, InsertBefore, [this, InsertBefore](const core::Result& moved) {
        Report(moved,
               QStringLiteral("移动第") + QString::number(InsertBefore) +
                   QStringLiteral("页图片出错."),
               core::AppTitle);
    });
}

bool ImageView::MovePageTo(std::int16_t iTargetPage) {
    if (!IsEditable())
        return false;
    if (iTargetPage < 1 || iTargetPage > PageCount()) {
        CheckPageNumber(-1, true);
        return false;
    }
    // Moving a page onto itself counts as success and needs no edit; without a selection the
    // answer is false.
    if (selectedPageNum_ < 1 || iTargetPage == selectedPageNum_)
        return selectedPageNum_ >= 1;
    // Turns a target position into a place to insert before. Page 2 to position 5 needs 6, because
    // taking it out shifts the later pages down by one; page 5 to position 2 needs just 2.
    MovePage(iTargetPage < selectedPageNum_ ? iTargetPage : std::int16_t(iTargetPage + 1));
    return true;
}

void ImageView::RotateAll(double angle, bool left) {
    if (!IsEditable() || BackgroundTask::Running())
        return;
    // Every page is decoded and written again: seconds for a long document.
    // It runs on the document's queue; the progress window shows how far it
    // got and can stop it (the document then stays as it was).
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto* dialog = new QProgressDialog(left ? QStringLiteral("文档所有页向左旋转90度...")
                                            : QStringLiteral("文档所有页向右旋转90度..."),
                                       QStringLiteral("取消"), 0, 1000, this);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setMinimumDuration(300);
    // Without these two settings the dialog would close and reset itself on reaching 1000, while
    // the document is still finishing; it is removed by the completion callback instead.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    connect(dialog, &QProgressDialog::canceled, this, [cancel] { *cancel = true; });
    const QPointer<QProgressDialog> shown(dialog);
    core::Progress progress;
    // A bare pointer into the shared flag. The completion callback below captures cancel although
    // it does not use it, and that keeps the flag alive until the work is over.
    progress.cancel = cancel.get();
    // May be called from the thread doing the work, so the value is posted to the window's thread.
    // The dialog belongs to the viewer and may be gone by then, hence the guarded pointer. A
    // fraction of 0.25 sets the bar to 250 of 1000.
    progress.report = [shown](double fraction, const QString&) {
        QMetaObject::invokeMethod(
            qApp,
            [shown, fraction] {
                if (shown)
                    shown->setValue(int(fraction * 1000));
            },
            Qt::QueuedConnection);
    };
    doc_->RotateAll(angle, progress, [this, cancel, shown, left](const core::Result& turned) {
        if (shown)
            shown->deleteLater();
        Report(turned,
               left ? QStringLiteral("文档所有页向左旋转90度操作失败!")
                    : QStringLiteral("文档所有页向右旋转90度操作失败!"),
               ViewerTitle());
    });
}

void ImageView::RotateLeftAllPage() {
    RotateAll(90.0, true);
}
void ImageView::RotateRightAllPage() {
    RotateAll(-90.0, false);
}

// Hands the active tile's working image to the model as the new content of its page. True means
// that it was queued; a failure later is logged and shown.
bool ImageView::WriteBackActiveTile(const QString& what) {
    PageTile* tile = Active();
    // No tile and no readable image both end as a null pointer, so a single test below covers
    // them.
    const core::Expected<imaging::Image*> working =
        tile ? tile->WorkingImage() : core::Expected<imaging::Image*>(nullptr);
    imaging::Image* image = working ? *working : nullptr;
    if (!image || !IsEditable())
        return false;
    const int page = tile->ShownPage();
    // The model gets its own copy, because the tile keeps its working image and may change it
    // again before the queued edit runs.
    doc_->ReplacePage(std::int16_t(page), imaging::Image(*image),
                      [this, what](const core::Result& saved) {
                          if (!saved) {
                              Log(what + QStringLiteral("-Err:") + saved.text());
                              Report(saved, saved.text(), core::AppTitle);
                          }
                      });
    return true;
}

namespace {

// A clean-up's outcome as a result, its text the cause.
core::Result Cleaned(const imaging::CleanupResult& done) {
    return done ? core::Result::Ok() : core::Result::Fail({}, done.Error);
}

} // namespace

// The common path of all single-page changes: take the tile's working image, let change alter it
// in place, tell the tile, and save if asked. The argument what names the operation in the log.
// Failures are logged without a message box and skip both the repaint and the saving.
void ImageView::ApplyToActiveTile(const QString& what, bool bSave,
                                  const std::function<core::Result(imaging::Image&)>& change) {
    PageTile* tile = Active();
    if (!tile)
        return;
    const core::Expected<imaging::Image*> working = tile->WorkingImage();
    if (!working) {
        Log(what + QStringLiteral("-Err:") + working.text());
        return;
    }
    imaging::Image* image = *working;
    if (!image)
        return;
    BusyCursor busy;
    if (const core::Result changed = change(*image); !changed) {
        Log(what + QStringLiteral("-Err:") + changed.text());
        return;
    }
    // Must come before the saving and after the change, so that the tile shows the altered picture
    // even if writing it back is refused.
    tile->WorkingImageChanged();
    if (bSave)
        WriteBackActiveTile(what);
}

// Changes only the picture in the tile; nothing is written to the document.
void ImageView::Rotate(std::int16_t iRotateValue) {
    ApplyToActiveTile(QStringLiteral("Rotate"), false, [iRotateValue](imaging::Image& image) {
        return imaging::Rotate(image, iRotateValue);
    });
}

void ImageView::Deskew(bool bSave) {
    ApplyToActiveTile(QStringLiteral("Deskew"), bSave,
                      [](imaging::Image& image) { return Cleaned(imaging::Deskew(image, 0.0)); });
}

void ImageView::Despeckle(bool bSave) {
    ApplyToActiveTile(QStringLiteral("Despeckle"), bSave,
                      [](imaging::Image& image) { return Cleaned(imaging::Despeckle(image)); });
}

void ImageView::AutoClearBlack(bool bSave, double sBlackRate) {
    const float rate = float(sBlackRate);
    ApplyToActiveTile(QStringLiteral("AutoClearBlack"), bSave, [rate](imaging::Image& image) {
        return Cleaned(imaging::RemoveBlackBorder(image, rate, 2));
    });
}

// Turns the page by a positive quarter, as RotateLeftAllPage does for the whole document, and
// saves it only while the box beside the keys is ticked.
void ImageView::Left90() {
    ApplyToActiveTile(QStringLiteral("Left90"), chkRotateSave->isChecked(),
                      [](imaging::Image& image) { return imaging::Rotate(image, 90.0); });
    // Width and height have swapped, say 1700 by 2200 into 2200 by 1700, so the old zoom no longer
    // suits and the page is fitted again.
    if (PageTile* tile = Active())
        tile->ZoomToFit(PageTile::Fit::WholePage);
}

void ImageView::Right90() {
    ApplyToActiveTile(QStringLiteral("Right90"), chkRotateSave->isChecked(),
                      [](imaging::Image& image) { return imaging::Rotate(image, -90.0); });
    if (PageTile* tile = Active())
        tile->ZoomToFit(PageTile::Fit::WholePage);
}

// --- printing --------------------------------------------------------------

void ImageView::PrintImage() {
    const std::int16_t count = PageCount();
    if (!Active() || fileName_.isEmpty() || count <= 0)
        return;
    PrintDocument(this, fileName_, count, selectedPageNum_);
}

// --- marks -------------------------------------------------------------------

model::PageMark ImageView::SelectedMark() const {
    // Gives one mark even when several apply. Blank and delete share the RemarkValue field and so
    // exclude each other; a barcode counts only when neither is set.
    if (!doc_)
        return model::PageMark::None;
    docstore::PagePtr page = doc_->Record(selectedPageNum_);
    if (!page)
        return model::PageMark::None;
    if (page->RemarkValue == docstore::kRemarkBlankPage)
        return model::PageMark::Blank;
    if (page->RemarkValue == docstore::kRemarkDeletePage)
        return model::PageMark::Delete;
    if (!page->BarcodeValue.isEmpty())
        return model::PageMark::Barcode;
    return model::PageMark::None;
}

int ImageView::SelectedRemarkPage() const {
    return int(SelectedMark());
}

// Looks for a page with the given remark among all pages (0), the odd ones (1) or the even ones
// (2). With 5 pages the value 2 checks pages 2 and 4. Other values find nothing.
bool ImageView::IsHasRemarkPage(const QString& sRemarkValue, std::int16_t SingleOrEven) const {
    if (!doc_ || SingleOrEven < 0 || SingleOrEven > 2)
        return false;
    const int step = SingleOrEven == 0 ? 1 : 2;
    const int first = SingleOrEven == 2 ? 2 : 1;
    for (int i = first; i <= doc_->PageCount(); i += step) {
        docstore::PagePtr page = doc_->Record(i);
        if (page && page->RemarkValue == sRemarkValue)
            return true;
    }
    return false;
}

// Sets or clears a mark on the selected page. A barcode is asked for only when that mark is being
// set, with the present value offered; cancelling changes nothing and returns false. True means
// that the edit was handed to the model, and MarksChanged updates the view.
bool ImageView::RemarkSelectedPage(model::PageMark mark, bool bFlag) {
    if (!IsEditable() || mark == model::PageMark::None)
        return false;
    const docstore::PagePtr page = doc_->Record(selectedPageNum_);
    if (!page)
        return false;
    QString barcode;
    if (mark == model::PageMark::Barcode && bFlag) {
        std::optional<QString> value = AskText(
            QStringLiteral("标记条码值"), QStringLiteral("第%1页的条码值：").arg(selectedPageNum_),
            page->BarcodeValue, this);
        if (!value)
            return false;
        barcode = *value;
    }
    doc_->SetMark(selectedPageNum_, mark, bFlag, barcode, [this](const core::Result& marked) {
        Report(marked, marked.text(), core::AppTitle);
    });
    return true;
}

void ImageView::Log(const QString& message) const {
    core::WriteLog(message, ViewerTitle());
}

} // namespace ll::gui
