#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class Devices;
class DevicesView;
class MicLevelView;
class QCheckBox;
class QLabel;
class QLineEdit;
class QVariantAnimation;
class RecordButton;
class RecordingSettingsView;
class Settings;
class SystemAudioAppPickerView;

namespace Styles {
class StyledButton;
}

namespace AudioServer {
class Queries;
}
namespace Model {
class Main;
}
namespace Recording {
class Manager;
class RecordingSheetController;
class SystemAudioAppManager;
}

// The recording sheet's content: the microphone and settings menus, the
// title, the time or countdown, the level meters, Start Over, the record
// button and Done, and the system-audio settings. It shows the sheet
// controller's values and hands it every press; closing the sheet abandons
// what still records.
class RecordingView : public QWidget {
    Q_OBJECT

public:
    struct Services {
        Settings& settings;
        const Devices& devices;
        const AudioServer::Queries& sound;
        // Which capture devices some process uses.
        std::function<QHash<QString, bool>()> inUse;
        // Whether the default output can be recorded.
        std::function<bool()> hasScreenPermission;
    };

    RecordingView(Model::Main& model, Recording::Manager& recorder, Services services, QWidget* parent = nullptr);
    ~RecordingView() override;

    Recording::RecordingSheetController& controller() const { return *m_controller; }
    // The microphone chip and the settings menu, for the bar of the sheet
    // that shows this view (beside its close control); until taken they
    // head the view itself.
    QWidget* takeToolbar();
    RecordButton* recordButton() const { return m_record; }

    // 400 wide and as tall as its rows at that width (wrapped notes too),
    // so the sheet around it is sized to fit.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void showSystemMeter(bool shown);

    Settings& m_settings;
    Recording::Manager& m_recorder;
    std::unique_ptr<Recording::RecordingSheetController> m_controller;
    std::unique_ptr<Recording::SystemAudioAppManager> m_apps;
    // The frame that took it may delete it before this view.
    QPointer<QWidget> m_toolbar;
    DevicesView* m_devices = nullptr;
    RecordingSettingsView* m_menu = nullptr;
    QLineEdit* m_title = nullptr;
    QLabel* m_time = nullptr;
    MicLevelView* m_systemMeter = nullptr;
    MicLevelView* m_micMeter = nullptr;
    MicLevelView* m_mutedMeter = nullptr;
    QLabel* m_microphoneNotice = nullptr;
    // Grows the system-audio meter in when it appears.
    QVariantAnimation* m_systemMeterEntry = nullptr;
    Styles::StyledButton* m_startOver = nullptr;
    RecordButton* m_record = nullptr;
    Styles::StyledButton* m_done = nullptr;
    QWidget* m_settingsSection = nullptr;
    QCheckBox* m_systemAudio = nullptr;
    SystemAudioAppPickerView* m_appPicker = nullptr;
    QCheckBox* m_mute = nullptr;
    bool m_refreshing = false;
};
