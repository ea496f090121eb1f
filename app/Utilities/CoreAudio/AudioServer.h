#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// What the sound server answers about its devices, as plain values. Names
// and descriptions are the server's own text: shown, compared, never run.
namespace AudioServer {

inline constexpr std::uint32_t noIndex = UINT32_MAX;

struct Source {
    std::uint32_t index = noIndex;
    QString name;
    QString description;
    // Set for an output's monitor, which only re-routes what is played.
    bool isMonitor = false;
    // The "device.form_factor" and "device.bus" properties, empty when unset.
    QString formFactor;
    QString bus;
    std::uint32_t card = noIndex;
    int channels = 0;
    // Some client is capturing from it now.
    bool running = false;
};

struct Sink {
    std::uint32_t index = noIndex;
    QString name;
    QString description;
    QString monitorSource;
    std::uint32_t card = noIndex;
};

struct Defaults {
    QString source;
    QString sink;
};

// A playing application's stream into a sink.
struct SinkInput {
    std::uint32_t index = noIndex;
    // The "application.process.binary" property.
    QString binary;
    std::uint32_t sink = noIndex;
    // "application.name", "application.icon_name", "application.process.id"
    // (0 when absent) and "media.role".
    QString applicationName;
    QString iconName;
    qint64 processId = 0;
    QString mediaRole;
};

// A program connected to the sound server, playing or not.
struct Client {
    std::uint32_t index = noIndex;
    // "application.process.binary", "application.name",
    // "application.icon_name" and "application.process.id" (0 when absent).
    QString binary;
    QString applicationName;
    QString iconName;
    qint64 processId = 0;
};

// The queries the device layer makes. Every answer is fetched afresh; a
// failed query answers the empty list or no defaults.
class Queries {
public:
    virtual ~Queries() = default;

    virtual QList<Source> sources() const = 0;
    virtual QList<Sink> sinks() const = 0;
    virtual QList<SinkInput> sinkInputs() const = 0;
    // None where the server is not asked for them.
    virtual QList<Client> clients() const { return {}; }
    virtual std::optional<Defaults> defaults() const = 0;
};

} // namespace AudioServer
