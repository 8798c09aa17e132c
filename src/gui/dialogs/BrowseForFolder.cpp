/*
 * Asks for a folder with Qt's picker and returns it normalised by QDir::cleanPath; a cancel stays
 * empty text.
 */
#include "gui/dialogs/BrowseForFolder.h"

#include <QDir>
#include <QFileDialog>

namespace ll::gui {

QString BrowseForFolder(QWidget* owner, const QString& title) {
    QString folder = QFileDialog::getExistingDirectory(owner, title, QString(),
                                                       QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder);
}

} // namespace ll::gui
