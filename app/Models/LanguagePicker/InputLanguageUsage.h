#pragma once

#include "Sonari/VoiceLanguage.h"

#include <QObject>

namespace SettingsSections {
class General;
}

// Sends "App_Settings_InputLanguage_changed" once for each change of the
// input language made after the first picker appeared, however many
// pickers show it. One per settings section, owned by it.
class InputLanguageUsage : public QObject {
    Q_OBJECT
public:
    // The one watcher of `general`, made on first use.
    static InputLanguageUsage& of(SettingsSections::General& general);

private:
    explicit InputLanguageUsage(SettingsSections::General& general);
    void follow();

    SettingsSections::General& m_general;
    Sonari::VoiceLanguage m_last;
};
