#pragma once

#include "Features/Recording/Models/State.h"

#include <QHash>
#include <QToolButton>

#include <functional>
#include <optional>

class Devices;
class QActionGroup;

namespace SettingsSections {
class General;
}

// The sheet's microphone menu: its label names the microphone a recording
// takes (the default input while the chosen one is not connected) and
// follows plugging, its items are the connected microphones (" (in use)" after one some process
// uses). Hidden while the sheet records no microphone; disabled while a
// recording runs or is paused. Taking the list when shown fills an empty
// choice with the microphone the settings select.
class DevicesView : public QToolButton {
    Q_OBJECT

public:
    using InUse = std::function<QHash<QString, bool>()>;

    DevicesView(SettingsSections::General& settings, const Devices& devices, InUse inUse = {},
        QWidget* parent = nullptr);
    ~DevicesView() override;

    std::optional<QString> device() const { return m_device; }
    // The sheet's choice: a unique id, "SYSTEM_DEFAULT", "Don't record
    // microphone", or none.
    void setDevice(std::optional<QString> device);
    void setState(Recording::State::Kind state);
    // Takes the connected microphones anew (done when shown).
    void takeDeviceList();

    QString selectedMicName() const;

    // The name, then the menu's caret beside it rather than over it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void deviceChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int caretWidth() const;
    void rebuildMenu();
    void followDevice();

    SettingsSections::General& m_settings;
    const Devices& m_devices;
    InUse m_inUse;
    QActionGroup* m_group;
    QStringList m_allDevices;
    std::optional<QString> m_device;
    Recording::State::Kind m_state = Recording::State::idle;
    int m_devicesToken = 0;
};
