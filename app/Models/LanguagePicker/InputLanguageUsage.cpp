/*
 * Reports changes of a section's input language once, however many callers ask for a watcher. The
 * watcher is a direct child of the section, which is how later calls find it, and it compares each
 * announced language with the last one seen.
 */
#include "Models/LanguagePicker/InputLanguageUsage.h"

#include "Models/Settings/General.h"
#include "Utilities/Analytics/UsageSignal.h"

InputLanguageUsage& InputLanguageUsage::of(SettingsSections::General& general)
{
    if (auto* existing = general.findChild<InputLanguageUsage*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    // The constructor makes the section its parent, so the section deletes it.
    return *new InputLanguageUsage(general);
}

InputLanguageUsage::InputLanguageUsage(SettingsSections::General& general)
    : QObject(&general)
    , m_general(general)
    , m_last(general.inputLanguage())
{
    connect(&general, &SettingsSections::General::inputLanguageChanged, this, &InputLanguageUsage::follow);
}

void InputLanguageUsage::follow()
{
    const Sonari::VoiceLanguage now = m_general.inputLanguage();
    // Storing the same language again is no change.
    if (now == m_last)
        return;
    m_last = now;
    UsageSignal::send("App_Settings_InputLanguage_changed");
}
