#include "SessionPlatform.h"

#include <QCoreApplication>
#include <QDir>

#include <cstring>

#include <xcb/xcb.h>

namespace {

enum class Kind { xcb, wayland, other };

Kind kindOf(const QByteArray& platform)
{
    // Qt takes the first of a list such as "wayland;xcb" that loads.
    const QByteArray first = platform.split(';').first().trimmed();
    if (first.startsWith("xcb"))
        return Kind::xcb;
    if (first.startsWith("wayland"))
        return Kind::wayland;
    return Kind::other;
}

bool usable(Kind kind, const SessionPlatform::Environment& environment, const SessionPlatform::PlugIns& plugIns)
{
    if (kind == Kind::xcb)
        return plugIns.xcb && !environment.display.isEmpty() && environment.displayAnswers;
    return plugIns.wayland && !environment.waylandDisplay.isEmpty();
}

QByteArray nameOf(Kind kind) { return kind == Kind::xcb ? QByteArrayLiteral("xcb") : QByteArrayLiteral("wayland"); }

QString problemOf(const SessionPlatform::Environment& environment, const SessionPlatform::PlugIns& plugIns)
{
    // Worded as Qt words it, which scripts and our tests look for.
    if (!environment.display.isEmpty() && !environment.displayAnswers && environment.waylandDisplay.isEmpty()
        && plugIns.xcb)
        return QStringLiteral("Orvanta could not connect to display %1: no X server answers there. Start it from "
                              "your desktop, or set DISPLAY to a running X server.")
            .arg(QString::fromLocal8Bit(environment.display));
    QStringList packages;
    if (!environment.waylandDisplay.isEmpty() && !plugIns.wayland)
        packages.append(QStringLiteral("qt6-wayland"));
    if (!environment.display.isEmpty() && !plugIns.xcb)
        packages.append(QStringLiteral("libqt6gui6"));
    if (packages.isEmpty())
        return QStringLiteral("Orvanta needs a graphical session: start it from your desktop, or set DISPLAY (X11) "
                              "or WAYLAND_DISPLAY (Wayland).");
    const bool wayland = packages.first() == QLatin1String("qt6-wayland");
    return QStringLiteral("Orvanta cannot open its window: Qt's %1 plug-in is not installed. Install it with "
                          "\"sudo apt install %2\", then start Orvanta again.")
        .arg(wayland ? QStringLiteral("Wayland") : QStringLiteral("X11"), packages.join(QLatin1Char(' ')));
}

} // namespace

SessionPlatform::Choice SessionPlatform::choose(const Environment& environment, const PlugIns& plugIns)
{
    if (environment.platformOnCommandLine)
        return {}; // chosen on the command line: Qt decides
    const Kind asked = kindOf(environment.platform);
    if (!environment.platform.isEmpty()) {
        if (asked == Kind::other || usable(asked, environment, plugIns))
            return {}; // offscreen, VNC and the like need no display
        const Kind other = asked == Kind::xcb ? Kind::wayland : Kind::xcb;
        if (usable(other, environment, plugIns))
            return {nameOf(other), {}};
        return {{}, problemOf(environment, plugIns)};
    }
    // The tray icon, the window positions and the global shortcuts need
    // X11; in a Wayland session that is XWayland, where the session has it.
    if (usable(Kind::xcb, environment, plugIns))
        return {nameOf(Kind::xcb), {}};
    if (usable(Kind::wayland, environment, plugIns))
        return {nameOf(Kind::wayland), {}};
    return {{}, problemOf(environment, plugIns)};
}

SessionPlatform::Environment SessionPlatform::ofThisProcess(int argc, char* argv[])
{
    Environment environment;
    environment.display = qgetenv("DISPLAY");
    environment.displayAnswers = environment.display.isEmpty() || xServerAnswers(environment.display);
    environment.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    environment.platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0)
            environment.platformOnCommandLine = true;
    }
    return environment;
}

bool SessionPlatform::xServerAnswers(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool answers = connection && xcb_connection_has_error(connection) == 0;
    if (connection)
        xcb_disconnect(connection);
    return answers;
}

SessionPlatform::PlugIns SessionPlatform::installed()
{
    QStringList folders;
    const QString ownPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (!ownPath.isEmpty())
        folders.append(ownPath);
    for (const QString& path : QCoreApplication::libraryPaths())
        folders.append(path + QStringLiteral("/platforms"));
    QStringList fileNames;
    for (const QString& folder : folders)
        fileNames.append(QDir(folder).entryList({QStringLiteral("*.so")}, QDir::Files));
    return among(fileNames);
}

SessionPlatform::PlugIns SessionPlatform::among(const QStringList& fileNames)
{
    PlugIns plugIns;
    for (const QString& name : fileNames) {
        plugIns.xcb = plugIns.xcb || name == QLatin1String("libqxcb.so");
        // The Wayland plug-ins come as libqwayland-generic, -egl and the like.
        plugIns.wayland = plugIns.wayland || name.startsWith(QLatin1String("libqwayland-"));
    }
    return plugIns;
}
