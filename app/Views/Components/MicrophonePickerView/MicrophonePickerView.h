#pragma once

#include <QHash>
#include <QMenu>
#include <QStringList>

#include <functional>

class Devices;
class QActionGroup;

namespace SettingsSections {
class General;
}

// The "Input device" menu: the connected microphones as exclusive check
// items, the one the current microphone mode records from checked. Choosing
// one makes it the fixed microphone. A widget cannot sit in a tray menu
// served over D-Bus, so the picker is a submenu of plain items; a device in
// use by some process says so in its text, since such a menu has no colours.
class MicrophonePickerView : public QMenu {
    Q_OBJECT

public:
    // Which capture devices (by unique id) some process uses now.
    using InUse = std::function<QHash<QString, bool>()>;

    MicrophonePickerView(SettingsSections::General& settings, const Devices& devices, InUse inUse = {},
        QWidget* parent = nullptr);
    ~MicrophonePickerView() override;

    // Takes the connected devices anew and rebuilds the items.
    void updateDeviceList();
    // The unique ids of the devices the items were built from.
    QStringList allDevices() const { return m_allDevices; }

private:
    void rebuild();
    void updateSelection();
    void choose(const QString& uniqueId);
    void followFixedMicrophone();

    SettingsSections::General& m_settings;
    const Devices& m_devices;
    InUse m_inUse;
    QActionGroup* m_group;
    QStringList m_allDevices;
    QString m_fixedMicrophoneId;
    int m_devicesToken = 0;
};
