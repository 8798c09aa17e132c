#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// The two open-image dialogs ("打开图像文件"): one file, or several files at
// once. Both start in the folder used last and remember the folder of a
// choice; a cancelled dialog leaves the folder unchanged.
namespace ll::gui {

// The file-type list, first entry chosen at opening.
QString OpenImageFilter();

// Stands in for the platform dialog (tests): gets the title, the start folder
// and whether several files may be chosen; returns the chosen full paths,
// nothing for a cancel. An empty function restores the real dialog.
using OpenImageChooser =
    std::function<QStringList(const QString& title, const QString& folder, bool multiple)>;
void SetOpenImageChooser(OpenImageChooser chooser);

// The chosen file's full path, or empty text. `folder` (in and out) is the
// start folder; on success it becomes the chosen file's folder with a
// trailing separator.
QString ShowOpenImageDialog(QString& folder, QWidget* parent = nullptr);

// The chosen files' full paths in the dialog's order; empty when cancelled.
QStringList ShowOpenImagesDialog(QString& folder, QWidget* parent = nullptr);

// The folder both dialogs share within one run (empty until the first
// choice; the dialog then starts in the platform's default folder).
QString& LastImageFolder();

} // namespace ll::gui
