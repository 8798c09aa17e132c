#pragma once

class QWidget;

namespace ll::gui {

// The modal About box: caption "关于 Ledgerline", version text, button "确定".
void ShowAboutBox(QWidget* parent);

} // namespace ll::gui
