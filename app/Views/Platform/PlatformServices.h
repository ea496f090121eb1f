#pragma once

namespace Views {

// Installs the desktop's alerts, file panels and clipboard as the shared
// ones the core uses, and how a screen reader meets combo boxes. Called once
// at start-up, after the QApplication exists.
void installPlatformServices();

} // namespace Views
