#include "Services/DeviceMonitor/PulseDeviceMonitor.h"

#include "Utilities/CoreAudio/PulseConnection.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcDeviceMonitor, "DeviceMonitor")

PulseDeviceMonitor::PulseDeviceMonitor(const AudioServer::Queries& server, PulseConnection* connection)
    : m_server(server)
    , m_connection(connection)
    , m_alive(std::make_shared<bool>(true))
{
}

PulseDeviceMonitor::~PulseDeviceMonitor()
{
    if (m_connection && m_started)
        m_connection->removeEventHandler(m_eventToken);
    m_alive.reset();
}

void PulseDeviceMonitor::start(Reaction onDeviceActive, Reaction onDeviceInactive)
{
    if (m_started)
        return;
    m_started = true;
    m_onActive = std::move(onDeviceActive);
    m_onInactive = std::move(onDeviceInactive);
    // Subscribe before the first read, so a change in between is not lost.
    if (m_connection) {
        std::weak_ptr<bool> alive = m_alive;
        // Queued even on the application's thread, where a failed connection
        // is told from inside the query that tried it.
        m_eventToken = m_connection->addEventHandler([this, alive](const PulseConnection::Event& event) {
            QCoreApplication* app = QCoreApplication::instance();
            if (!app)
                return;
            if (event.facility == PulseConnection::Facility::source) {
                const bool removed = event.change == PulseConnection::Change::removed;
                QMetaObject::invokeMethod(
                    app,
                    [this, alive, index = event.index, removed] {
                        if (alive.lock())
                            sourceChanged(index, removed);
                    },
                    Qt::QueuedConnection);
            } else if (event.facility == PulseConnection::Facility::server && event.change == PulseConnection::Change::removed) {
                // The server went away: every capture ended with it.
                QMetaObject::invokeMethod(
                    app,
                    [this, alive] {
                        if (!alive.lock())
                            return;
                        const QList<std::uint32_t> known = m_names.keys();
                        for (const std::uint32_t index : known)
                            sourceChanged(index, true);
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    for (const AudioServer::Source& source : m_server.sources()) {
        // An output's monitor is no microphone: recording what is played
        // (or a remapped input holding it open) is no sign of a meeting.
        if (source.isMonitor)
            continue;
        qCInfo(lcDeviceMonitor, "Discovered device: [id=%u, uid=%s name=%s, inputs=%d, outputs=%d]", source.index,
            qUtf8Printable(source.name), qUtf8Printable(source.description), source.channels, 0);
        m_names.insert(source.index, source.name);
        m_states.insert(source.name, source.running);
    }
}

QHash<QString, bool> PulseDeviceMonitor::states() const
{
    return m_states;
}

void PulseDeviceMonitor::sourceChanged(std::uint32_t index, bool removed)
{
    if (!m_started)
        return;
    if (removed) {
        // A removed microphone no longer captures; leaving it marked active
        // would keep the application waiting for it forever.
        const QString name = m_names.take(index);
        if (name.isEmpty())
            return;
        const bool wasRunning = m_states.take(name);
        if (wasRunning && m_onInactive)
            m_onInactive();
        return;
    }
    const QList<AudioServer::Source> sources = m_server.sources();
    const auto found = std::find_if(
        sources.begin(), sources.end(), [index](const AudioServer::Source& source) { return source.index == index; });
    if (found != sources.end() && found->isMonitor)
        return;
    QString name;
    bool running = false;
    if (found != sources.end()) {
        if (!m_names.contains(index)) {
            qCInfo(lcDeviceMonitor, "Discovered device: [id=%u, uid=%s name=%s, inputs=%d, outputs=%d]", found->index,
                qUtf8Printable(found->name), qUtf8Printable(found->description), found->channels, 0);
        }
        m_names.insert(index, found->name);
        name = found->name;
        running = found->running;
    } else {
        // A source we know whose state cannot be read counts as not running.
        name = m_names.value(index);
        if (name.isEmpty())
            return;
    }
    // The server tells of every change of a source, its volume and mute
    // too; only a change of whether it is running somewhere is news. A new
    // source counts as not running before.
    const bool wasRunning = m_states.value(name, false);
    m_states.insert(name, running);
    if (running == wasRunning)
        return;
    const Reaction& reaction = running ? m_onActive : m_onInactive;
    if (reaction)
        reaction();
}
