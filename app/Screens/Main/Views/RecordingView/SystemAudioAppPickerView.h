#pragma once

#include <QComboBox>

namespace Recording {
class SystemAudioAppManager;
}
namespace SettingsSections {
class General;
}

// "Capture audio from:": "All Apps", a separator, then the programs that
// play, played or are connected to the sound server, asked anew each time
// the menu opens; a program chosen before it plays is recorded once it does. A choice is stored as the
// application system audio is limited to.
class SystemAudioAppPickerView : public QComboBox {
    Q_OBJECT

public:
    SystemAudioAppPickerView(
        SettingsSections::General& settings, Recording::SystemAudioAppManager& apps, QWidget* parent = nullptr);

    void showPopup() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refill();
    void select(const QString& bundleId);
    void store(const QString& bundleId);

    SettingsSections::General& m_settings;
    Recording::SystemAudioAppManager& m_apps;
};
