#pragma once

#include <QString>

class QWidget;

namespace ll::gui {

// The folder picker, limited to folders; the chosen folder's full path, or
// empty text when the operator cancels.
QString BrowseForFolder(QWidget* owner, const QString& title);

} // namespace ll::gui
