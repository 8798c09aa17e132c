#pragma once

namespace ll::gui {

// Routes the library's message notifier to Qt message boxes and its yield
// hook to the event loop.
void InstallGuiHooks();

} // namespace ll::gui
