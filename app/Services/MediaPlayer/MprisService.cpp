/*
 * Puts a player on the D-Bus session bus and turns incoming calls into callbacks. Both adaptors
 * sit on one host object; a call arrives at an adaptor slot, which runs the matching handler if
 * one was given. enable() publishes the object and takes the name, and disable() undoes both. The
 * playback status lives in the service, where the player adaptor reads it.
 */
#include "Services/MediaPlayer/MprisService.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLoggingCategory>

namespace MediaPlayback {

Q_LOGGING_CATEGORY(lcMpris, "MediaPlayer")

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

} // namespace

MprisService::MprisService(Handlers handlers, QString serviceName, QObject* parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
    , m_serviceName(std::move(serviceName))
{
    // The adaptors attach to the host by having it as their parent, which also deletes them;
    // ExportAdaptors later finds them there.
    m_host = new QObject(this);
    new MprisRootAdaptor(*this, m_host);
    new MprisPlayerAdaptor(*this, m_host);
}

MprisService::~MprisService()
{
    disable();
}

bool MprisService::enable()
{
    if (m_enabled)
        return true;
    if (m_serviceName.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcMpris) << "No session bus: media keys are not available";
        return false;
    }
    // The object goes up before the name is taken, so a client that sees the name appear can
    // already call it. If the name is refused, the object is taken down again.
    if (!bus.registerObject(kObjectPath, m_host, QDBusConnection::ExportAdaptors)) {
        qCWarning(lcMpris) << "Could not publish the media-key object:" << bus.lastError().message();
        return false;
    }
    if (!bus.registerService(m_serviceName)) {
        qCWarning(lcMpris) << "Could not take the media-key name" << m_serviceName << ":" << bus.lastError().message();
        bus.unregisterObject(kObjectPath);
        return false;
    }
    m_enabled = true;
    return true;
}

void MprisService::disable()
{
    if (!m_enabled)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(m_serviceName);
    bus.unregisterObject(kObjectPath);
    m_enabled = false;
}

void MprisService::setPlaybackStatus(const QString& status)
{
    if (m_status == status)
        return;
    // Stored before the enabled check, so a change made while the name is not held is still what a
    // later property read returns.
    m_status = status;
    if (!m_enabled)
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        kObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // PropertiesChanged takes the interface, the changed values, and the names of properties
    // invalidated without a value, here none.
    signal << kPlayerInterface << QVariantMap{{QStringLiteral("PlaybackStatus"), status}} << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

MprisRootAdaptor::MprisRootAdaptor(MprisService& service, QObject* host)
    : QDBusAbstractAdaptor(host)
    , m_service(service)
{
}

void MprisRootAdaptor::Raise()
{
    if (m_service.handlers().raise)
        m_service.handlers().raise();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService& service, QObject* host)
    : QDBusAbstractAdaptor(host)
    , m_service(service)
{
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral("/ltd/tamsel/orvanta/track")))}};
}

void MprisPlayerAdaptor::Play()
{
    if (m_service.handlers().play)
        m_service.handlers().play();
}

void MprisPlayerAdaptor::Pause()
{
    if (m_service.handlers().pause)
        m_service.handlers().pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    if (m_service.handlers().playPause)
        m_service.handlers().playPause();
}

void MprisPlayerAdaptor::Stop()
{
    Pause();
}

} // namespace MediaPlayback
