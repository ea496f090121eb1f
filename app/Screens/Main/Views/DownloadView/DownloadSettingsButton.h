#pragma once

#include "Views/Components/SettingsButton.h"

class Settings;

namespace Views {

// The small "…" button of the address bar: opens the settings window on its
// Downloads page.
class DownloadSettingsButton : public SettingsButton {
    Q_OBJECT
public:
    explicit DownloadSettingsButton(Settings& settings, QWidget* parent = nullptr);
};

} // namespace Views
