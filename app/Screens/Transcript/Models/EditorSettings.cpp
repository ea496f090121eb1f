#include "Screens/Transcript/Models/EditorSettings.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/TermList.h"
#include "Models/Settings/Transcript.h"

namespace TranscriptView {

EditorSettings EditorSettings::from(const Settings& settings)
{
    return EditorSettings{settings.general(), settings.transcript(), settings.summarization(), settings.ignoreList()};
}

bool EditorSettings::pauseOnEdit() const
{
    return general ? general->pauseOnEdit() : true;
}

bool EditorSettings::showSpeakers() const
{
    return transcript ? transcript->showSpeakers() : true;
}

} // namespace TranscriptView
