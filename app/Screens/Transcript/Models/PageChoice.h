#pragma once

#include "Models/Settings/SettingsSection.h"
#include "Screens/Transcript/Models/TranscriptScreen.h"

class Settings;

namespace TranscriptView::PageChoice {

// The settings page that fits what the transcript screen shows.
SettingsSection pageFor(TranscriptScreen::Mode mode);
// Turns the settings window to that page; nothing changes when it is there.
void choose(Settings& settings, TranscriptScreen::Mode mode);

} // namespace TranscriptView::PageChoice
