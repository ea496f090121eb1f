#include "Screens/Transcript/Models/PageChoice.h"

#include "Models/Settings/Settings.h"

namespace TranscriptView::PageChoice {

SettingsSection pageFor(TranscriptScreen::Mode mode)
{
    return mode == TranscriptScreen::Mode::summary ? SettingsSection::summarySettings : SettingsSection::transcription;
}

void choose(Settings& settings, TranscriptScreen::Mode mode)
{
    settings.setSection(pageFor(mode));
}

} // namespace TranscriptView::PageChoice
