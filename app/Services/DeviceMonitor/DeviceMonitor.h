#pragma once

#include <QHash>
#include <QString>

#include <functional>

// Tells whether some process uses each audio capture device, and when that
// changes. The audio-capture feature implements it over the sound server;
// until then the application watches nothing.
class DeviceMonitor {
public:
    using Reaction = std::function<void()>;

    virtual ~DeviceMonitor() = default;

    // Starts watching; the reactions run on the main thread.
    virtual void start(Reaction onDeviceActive, Reaction onDeviceInactive) = 0;
    // Whether each device (by unique id) is in use now.
    virtual QHash<QString, bool> states() const = 0;
};
