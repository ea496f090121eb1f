/*
 * Builds the capture device list from the sound server's sources, leaving out monitors and, with
 * the lid closed, the built-in microphone. Each query asks the server and the lid afresh, while
 * changes arrive separately as connection events and are passed to the application's thread. The
 * free functions at the end pick output sinks by comparing their card with the default input's.
 */
#include "Utilities/CoreAudio/PulseDevices.h"

#include "Utilities/CoreAudio/PulseConnection.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace {

Devices::Device deviceOf(const AudioServer::Source& source)
{
    // The source's name serves as the unique id, which is why lookups compare names.
    return { source.name, source.description };
}

} // namespace

PulseDevices::PulseDevices(const AudioServer::Queries& server, std::unique_ptr<LidState> lid, PulseConnection* connection)
    : m_server(server)
    , m_lid(std::move(lid))
    , m_connection(connection)
    , m_alive(std::make_shared<bool>(true))
{
    // Without a connection the queries still work through the server, but no change is announced.
    if (!m_connection)
        return;
    std::weak_ptr<bool> alive = m_alive;
    m_eventToken = m_connection->addEventHandler([this, alive](const PulseConnection::Event& event) {
        // A server event covers a changed default as well as a lost or returned server. A source
        // counts only when added or removed, as other changes to it leave the list alone.
        const bool listChange = event.facility == PulseConnection::Facility::server
            || (event.facility == PulseConnection::Facility::source && event.change != PulseConnection::Change::changed);
        QCoreApplication* app = QCoreApplication::instance();
        if (!listChange || !app)
            return;
        // Queued even on the application's thread: a failed connection is
        // told from inside the query that tried it.
        QMetaObject::invokeMethod(
            app,
            [this, alive] {
                // The call may still be queued when this object is destroyed; the expired token
                // then keeps it from touching the object.
                if (alive.lock())
                    notifyDevicesChanged();
            },
            Qt::QueuedConnection);
    });
}

PulseDevices::~PulseDevices()
{
    // Handlers first, then the token: once the handler is removed no new call can be queued, and
    // the reset disarms those already waiting.
    if (m_connection)
        m_connection->removeEventHandler(m_eventToken);
    m_alive.reset();
}

// The order decides: a monitor is virtual whatever its bus, and an internal microphone on the pci
// bus is builtIn, not pci. A missing bus gives unknown, an unlisted one other.
Devices::TransportType PulseDevices::transportOf(const AudioServer::Source& source)
{
    if (source.isMonitor)
        return TransportType::virtualDevice;
    if (source.formFactor == QLatin1String("internal"))
        return TransportType::builtIn;
    if (source.bus.isEmpty())
        return TransportType::unknown;
    if (source.bus == QLatin1String("usb"))
        return TransportType::usb;
    if (source.bus == QLatin1String("bluetooth"))
        return TransportType::bluetooth;
    if (source.bus == QLatin1String("pci"))
        return TransportType::pci;
    if (source.bus == QLatin1String("firewire"))
        return TransportType::fireWire;
    return TransportType::other;
}

QList<Devices::Device> PulseDevices::all() const
{
    // Read once for the whole list, since asking the lid can mean blocking calls on the system
    // bus.
    const bool lidClosed = isLikelyClamshellMode();
    QList<Device> usable;
    for (const AudioServer::Source& source : m_server.sources()) {
        if (transportOf(source) == TransportType::virtualDevice)
            continue;
        if (lidClosed && isBuiltInMicrophone(source.name))
            continue;
        usable.append(deviceOf(source));
    }
    return usable;
}

std::optional<Devices::Device> PulseDevices::defaultDevice() const
{
    const auto defaults = m_server.defaults();
    if (!defaults || defaults->source.isEmpty())
        return std::nullopt;
    for (const AudioServer::Source& source : m_server.sources()) {
        if (source.name != defaults->source)
            continue;
        if (isLikelyClamshellMode() && isBuiltInMicrophone(source.name)) {
            // With the lid closed the first usable device stands in for the built-in default, or
            // none if nothing else is connected.
            const QList<Device> usable = all();
            return usable.isEmpty() ? std::nullopt : std::optional<Device>(usable.first());
        }
        return deviceOf(source);
    }
    return std::nullopt;
}

Devices::TransportType PulseDevices::transportType(const QString& uniqueId) const
{
    for (const AudioServer::Source& source : m_server.sources()) {
        if (source.name == uniqueId)
            return transportOf(source);
    }
    return TransportType::unknown;
}

bool PulseDevices::isLikelyClamshellMode() const
{
    return m_lid && m_lid->isClosed();
}

namespace Utilities::CoreAudio {

// Names the sinks that are not on the default input's card. With the input on card 1 and sinks on
// cards 1 and 2, only the second sink is listed. If the input's card cannot be found, no sink is
// left out.
QStringList allOutputDevices(const AudioServer::Queries& server)
{
    const QList<AudioServer::Sink> sinks = server.sinks();
    if (sinks.isEmpty())
        return {};
    // The card of the default input; none when it cannot be read.
    std::uint32_t inputCard = AudioServer::noIndex;
    if (const auto defaults = server.defaults()) {
        for (const AudioServer::Source& source : server.sources()) {
            if (source.name == defaults->source)
                inputCard = source.card;
        }
    }
    QStringList outputs;
    for (const AudioServer::Sink& sink : sinks) {
        if (inputCard != AudioServer::noIndex && sink.card == inputCard)
            continue;
        outputs.append(sink.name);
    }
    return outputs;
}

QStringList allMutableOutputDevices(const AudioServer::Queries& server)
{
    return allOutputDevices(server);
}

} // namespace Utilities::CoreAudio
