/*
 * Answers questions about the desktop by trying its services: `pactl` for sound, an X connection
 * for display and extensions, D-Bus for notifications. Nothing is cached, so an answer reflects
 * the moment of the call. The calls block, some for several seconds, and a probe that cannot get
 * its answer reports false.
 */
#include "Features/Permissions/Models/DesktopProbes.h"

#include "Services/Desktop/DesktopSession.h"
#include "Services/Desktop/PortalGlobalShortcuts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <xcb/xcb.h>

#include <cstring>
#include <optional>

namespace Permissions {

namespace {

std::optional<QByteArray> pactl(const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    // This also returns false when the program could not start. After 5 seconds the process is
    // killed, and the second wait lets it end before `process` is destroyed.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// Whether the X display answers and, when `extension` is given, offers it.
bool x11Offers(const char* extension)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // `xcb_connect` returns an object even when connecting fails, so the error has to be asked for
    // and the object still released.
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    bool offered = true;
    if (extension) {
        const auto cookie = xcb_query_extension(connection, std::strlen(extension), extension);
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookie, nullptr);
        // The reply is null on an error, and freeing null is allowed. `present` tells whether the
        // server has the extension.
        offered = reply && reply->present;
        free(reply);
    }
    xcb_disconnect(connection);
    return offered;
}

} // namespace

// The name is the second tab-separated column: "1\tmic\tdriver" gives "mic". Lines with fewer
// columns, such as the empty one after the last newline, are skipped.
QStringList DesktopProbes::sourceNames(const QByteArray& listing)
{
    QStringList names;
    for (const QByteArray& line : listing.split('\n')) {
        const QList<QByteArray> columns = line.split('\t');
        if (columns.size() >= 2 && !columns.at(1).isEmpty())
            names.append(QString::fromUtf8(columns.at(1)));
    }
    return names;
}

bool DesktopProbes::hasMicrophoneSource() const
{
    const auto listing = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    if (!listing)
        return false;
    for (const QString& name : sourceNames(*listing)) {
        // A monitor source replays an output, so a listing with nothing but monitors counts as no
        // microphone.
        if (!name.endsWith(QLatin1String(".monitor")))
            return true;
    }
    return false;
}

bool DesktopProbes::defaultOutputHasMonitor() const
{
    const auto sink = pactl({QStringLiteral("get-default-sink")});
    const auto listing = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    if (!sink || !listing)
        return false;
    // `pactl` ends its answer with a newline, which would spoil the comparison: "speakers\n" must
    // become "speakers" to match the source "speakers.monitor".
    const QString name = QString::fromUtf8(sink->trimmed());
    return !name.isEmpty() && sourceNames(*listing).contains(name + QStringLiteral(".monitor"));
}

bool DesktopProbes::hasX11() const
{
    return x11Offers(nullptr);
}

bool DesktopProbes::hasXTest() const
{
    return x11Offers("XTEST");
}

bool DesktopProbes::givesGlobalShortcuts() const
{
    if (isWaylandSession())
        return PortalGlobalShortcuts::isOffered(QDBusConnection::sessionBus());
    return hasX11();
}

bool DesktopProbes::notificationServiceAnswers() const
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"), QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("GetServerInformation"));
    // An error reply or no answer within 3 seconds has another message type and counts as no
    // service.
    return bus.call(call, QDBus::Block, 3000).type() == QDBusMessage::ReplyMessage;
}

bool DesktopProbes::openSoundSettings() const
{
    const QList<QStringList> candidates{{QStringLiteral("gnome-control-center"), QStringLiteral("sound")},
        {QStringLiteral("systemsettings"), QStringLiteral("kcm_pulseaudio")}, {QStringLiteral("pavucontrol")},
        {QStringLiteral("pavucontrol-qt")}, {QStringLiteral("xfce4-pulseaudio-plugin")}};
    // Tries the candidates in order; one that is missing or fails to start passes the turn to the
    // next.
    for (const QStringList& candidate : candidates) {
        const QString program = QStandardPaths::findExecutable(candidate.first());
        if (!program.isEmpty() && QProcess::startDetached(program, candidate.mid(1)))
            return true;
    }
    return false;
}

} // namespace Permissions
