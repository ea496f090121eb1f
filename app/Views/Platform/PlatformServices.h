#pragma once

namespace Views {

// Installs the desktop's alerts, file panels and clipboard as the shared
// ones the core uses. Called once at start-up, after the QApplication exists.
void installPlatformServices();

} // namespace Views
