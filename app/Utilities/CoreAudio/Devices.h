#pragma once

#include <QList>
#include <QString>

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

    virtual ~Devices() = default;

    // Every connected capture device in the system's order, virtual devices
    // left out.
    virtual QList<Device> all() const = 0;
    // The device the system uses as its default input, if there is one.
    virtual std::optional<Device> defaultDevice() const = 0;

    // The application's device list. Until a platform list is installed with
    // `replaceShared`, it lists no device.
    static const Devices& shared();
    // Installs `devices` as the shared list (at start-up, or a fake in
    // tests); null restores the empty list. Answers the one it replaces.
    static std::unique_ptr<Devices> replaceShared(std::unique_ptr<Devices> devices);
};
