/*
 * Asks for one or more image files and remembers the folder they came from. Both public dialogs go
 * through Choose, which calls the function set by SetOpenImageChooser if there is one and shows a
 * QFileDialog otherwise, then trims the paths and drops empty ones either way.
 */
#include "gui/dialogs/OpenImageDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace ll::gui {
namespace {

OpenImageChooser& Chooser() {
    static OpenImageChooser chooser;
    return chooser;
}

QStringList Choose(QString& folder, QWidget* parent, bool multiple) {
    const QString title = QStringLiteral("打开图像文件");
    QStringList chosen;
    if (Chooser()) {
        chosen = Chooser()(title, folder, multiple);
    } else {
        QFileDialog dialog(parent, title, folder, OpenImageFilter());
        dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // The part before the first ";;" is the entry for all supported formats, so the dialog
        // starts with it.
        dialog.selectNameFilter(OpenImageFilter().section(QStringLiteral(";;"), 0, 0));
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.selectedFiles();
    }
    for (QString& path : chosen)
        path = path.trimmed();
    chosen.removeAll(QString());
    // The folder changes only after a choice, and a cancel keeps it: "D:/scan/a.tif" gives
    // "D:/scan/".
    if (!chosen.isEmpty())
        folder = QFileInfo(chosen.front()).absolutePath() + QLatin1Char('/');
    return chosen;
}

} // namespace

QString OpenImageFilter() {
    return QStringLiteral("所有支持的图像格式 (*.bmp *.gif *.jpg *.png *.tiff *.tif *.jpeg);;"
                          "BMP 图像 (*.bmp);;"
                          "GIF 图像 (*.gif);;"
                          "JPEG 图像 (*.jpg *.jpeg);;"
                          "PNG 图像 (*.PNG);;"
                          "TIFF 图像 (*.tif *.tiff)");
}

void SetOpenImageChooser(OpenImageChooser chooser) {
    Chooser() = std::move(chooser);
}

// Starts empty and lives as long as the program; a caller that passes this reference as the folder
// gets it updated by Choose.
QString& LastImageFolder() {
    static QString folder;
    return folder;
}

QString ShowOpenImageDialog(QString& folder, QWidget* parent) {
    const QStringList chosen = Choose(folder, parent, false);
    return chosen.isEmpty() ? QString() : chosen.front();
}

QStringList ShowOpenImagesDialog(QString& folder, QWidget* parent) {
    return Choose(folder, parent, true);
}

} // namespace ll::gui
