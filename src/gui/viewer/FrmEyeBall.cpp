/*
 * Shows a picture area in a small fixed-size dialog by handing the image to an embedded
 * ImageEyeball, which does the drawing. FitTo sets the window size and can run before or after the
 * window is first shown. The flag centred_ tells the two cases apart: the first showEvent places
 * the window, and a later FitTo only shifts it back onto the screen.
 */
#include "gui/viewer/FrmEyeBall.h"

#include "gui/viewer/ImageEyeball.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace ll::gui {

FrmEyeBall::FrmEyeBall(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmEyeBall"));
    setWindowTitle(QStringLiteral("区域放大"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    ImageEyeball1 = new ImageEyeball(this);
    ImageEyeball1->setObjectName(QStringLiteral("ImageEyeball1"));
    layout->addWidget(ImageEyeball1);
    setFixedSize(480, 360);
}

bool FrmEyeBall::ShowEyeBallFromImage(const QString& sFileName) {
    return ImageEyeball1->ShowEyeBallFromImage(sFileName);
}

bool FrmEyeBall::ShowEyeBallFromDIB(imaging::Image lDIB) {
    return ImageEyeball1->ShowEyeBallFromDIB(std::move(lDIB));
}

void FrmEyeBall::FitTo(QSize wanted) {
    if (wanted.isEmpty())
        return;
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QSize room = screen ? screen->availableGeometry().size() * 0.8 : QSize(1024, 768);
    // The 1.0 keeps the window from growing beyond the wanted size. For example 2400 by 300 with
    // 1536 by 824 of room gives a scale of 0.64, hence 1536 by 192.
    const double scale = std::min(
        {1.0, double(room.width()) / wanted.width(), double(room.height()) / wanted.height()});
    setFixedSize(
        QSize(int(wanted.width() * scale), int(wanted.height() * scale)).expandedTo(kMinimumSize));
    // Grown where it stands, it is kept on the screen.
    if (screen && centred_) {
        const QRect avail = screen->availableGeometry();
        QRect frame(pos(), size());
        frame.moveRight(std::min(frame.right(), avail.right()));
        frame.moveBottom(std::min(frame.bottom(), avail.bottom()));
        // Left and top are clamped last, so the upper left corner wins if the frame is larger than
        // the screen.
        frame.moveLeft(std::max(frame.left(), avail.left()));
        frame.moveTop(std::max(frame.top(), avail.top()));
        move(frame.topLeft());
    }
}

void FrmEyeBall::showEvent(QShowEvent* event) {
    // Centred on the screen the first time; afterwards where the operator
    // put it.
    if (!centred_) {
        centred_ = true;
        if (QScreen* screen =
                parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}

} // namespace ll::gui
