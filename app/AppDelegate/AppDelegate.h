#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class DeviceMonitor;
class Settings;

namespace MeetingRecording {
class PanelManager;
}
namespace Model {
class Main;
}

// The application's launch steps and its reactions to the microphone: when
// a capture device comes into use it offers the meeting panel (when
// automatic meeting recording wants it), and when no device is in use any
// more it withdraws the offer. Knows the shared objects only once the main
// window has been shown. Main thread.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // `monitor` watches the capture devices (none: nothing is watched);
    // `dictationRecording` tells whether dictation captures right now.
    AppDelegate(
        std::unique_ptr<DeviceMonitor> monitor, std::function<bool()> dictationRecording, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Registers the notification categories and starts the device monitor.
    void applicationDidFinishLaunching();

    // Handed over each time the main window is shown.
    void handOver(Settings* settings, MeetingRecording::PanelManager* panels, Model::Main* model);

    // Which capture devices (by unique id) some process uses now; empty
    // without a monitor.
    QHash<QString, bool> deviceStates() const;

    // The monitor's reactions (public for the monitor and for tests).
    void deviceBecameActive();
    void deviceBecameInactive();

private:
    std::unique_ptr<DeviceMonitor> m_monitor;
    std::function<bool()> m_dictationRecording;
    QPointer<Settings> m_settings;
    QPointer<MeetingRecording::PanelManager> m_panels;
    QPointer<Model::Main> m_model;
};
