#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

// The connected audio capture devices. Answers are queried anew at every
// call; nothing is cached.
class Devices {
public:
    struct Device {
        QString uniqueId;
        QString localizedName;

        friend bool operator==(const Device&, const Device&) = default;
    };

    // How a capture device is connected. `virtualDevice` covers devices that
    // only re-route other audio, such as an output's monitor.
    enum class TransportType {
        unknown,
        builtIn,
        usb,
        bluetooth,
        airPlay,
        virtualDevice,
        aggregate,
        pci,
        fireWire,
        thunderbolt,
        hdmi,
        displayPort,
        continuityCaptureWireless,
        other,
    };

    using ChangeHandler = std::function<void()>;

    virtual ~Devices() = default;

    // Every usable capture device in the system's order: virtual devices
    // left out, and the built-in microphone too while the lid is closed.
    virtual QList<Device> all() const = 0;
    // The device the system uses as its default input, if there is one,
    // adjusted for a closed lid.
    virtual std::optional<Device> defaultDevice() const = 0;
    // How the device with this unique id is connected; `unknown` when there
    // is no such device.
    virtual TransportType transportType(const QString& uniqueId) const;
    // Whether the machine runs with its lid closed, so its built-in
    // microphone hears nothing useful.
    virtual bool isLikelyClamshellMode() const;

    // Whether the device with this unique id is the machine's own microphone.
    bool isBuiltInMicrophone(const QString& uniqueId) const;

    // Calls `handler` on the main thread whenever a device is connected or
    // removed, or the default device changes. Answers a token for
    // `removeDevicesChangedHandler`.
    // Subscribing does not change the list, so it works on the shared one.
    int addDevicesChangedHandler(ChangeHandler handler) const;
    void removeDevicesChangedHandler(int token) const;

    // The application's device list. Until a platform list is installed with
    // `replaceShared`, it lists no device.
    static const Devices& shared();
    // Installs `devices` as the shared list (at start-up, or a fake in
    // tests); null restores the empty list. Answers the one it replaces.
    static std::unique_ptr<Devices> replaceShared(std::unique_ptr<Devices> devices);

protected:
    // Runs every change handler; call on the main thread.
    void notifyDevicesChanged() const;

private:
    mutable std::map<int, ChangeHandler> m_changeHandlers;
    mutable int m_nextToken = 1;
};
