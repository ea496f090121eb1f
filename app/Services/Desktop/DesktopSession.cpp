#include "Services/Desktop/DesktopSession.h"

#include <QStringList>
#include <QtGlobal>

bool isWaylandSession()
{
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(u"wayland", Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

QString windowSystem(const QString& platform, const QString& display, const QString& waylandDisplay)
{
    if (platform.startsWith(u"wayland")) {
        // The plug-in's default socket when none is named.
        return QStringLiteral("Wayland (%1)")
            .arg(waylandDisplay.isEmpty() ? QStringLiteral("wayland-0") : waylandDisplay);
    }
    if (platform == u"xcb") {
        const QString x11 = QStringLiteral("X11 (%1)").arg(display);
        return waylandDisplay.isEmpty() ? x11 : x11 + QStringLiteral(", under Wayland");
    }
    return platform;
}

namespace ShortcutAdvice {

namespace {

// Where the desktop binds a command of the user's own to a key.
QString settingsPath(const QString& currentDesktop)
{
    const QStringList names = currentDesktop.split(u':', Qt::SkipEmptyParts);
    const auto named = [&names](const char* name) { return names.contains(QLatin1String(name), Qt::CaseInsensitive); };
    if (named("GNOME"))
        return QStringLiteral("Settings \u25B8 Keyboard \u25B8 View and Customize Shortcuts \u25B8 Custom Shortcuts");
    if (named("KDE"))
        return QStringLiteral("System Settings \u25B8 Shortcuts \u25B8 Custom Shortcuts");
    return QStringLiteral("your desktop's keyboard settings");
}

} // namespace

QString bindCommands(const QString& currentDesktop)
{
    return QStringLiteral("This desktop gives applications no global shortcut. To dictate with a key, bind the "
                          "command \u201Corvanta --dictation=toggle\u201D to it in %1, and \u201Corvanta "
                          "--dictation=history\u201D for the dictation history.")
        .arg(settingsPath(currentDesktop));
}

QString bindCommands()
{
    return bindCommands(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
}

} // namespace ShortcutAdvice
