#include "TestSupport/WaylandCompositor.h"

#include "TestSupport/WaitUntil.h"

#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QUuid>

namespace TestSupport {

WaylandCompositor::~WaylandCompositor()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString WaylandCompositor::missing()
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        return QStringLiteral("a Wayland compositor (weston)");
    const QString plugIn
        = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
    if (!QFileInfo::exists(plugIn))
        return QStringLiteral("Qt's Wayland plug-in (qt6-wayland)");
    return {};
}

bool WaylandCompositor::start(const QString& runtimeFolder, QString* error, std::chrono::milliseconds timeout)
{
    m_socketName = QStringLiteral("wayland-test-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder);
    // Its own session: not a client of the test command's X server or of
    // another compositor.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // --idle-time=0: the screen is never blanked or locked while a slow
    // machine runs a test.
    m_process.start(QStringLiteral("weston"),
        {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--width=%1").arg(width),
            QStringLiteral("--height=%1").arg(height), QStringLiteral("--socket=") + m_socketName,
            QStringLiteral("--idle-time=0")});
    if (!m_process.waitForStarted()) {
        if (error)
            *error = QStringLiteral("weston did not start: ") + m_process.errorString();
        return false;
    }
    // It binds its socket once its shell is loaded and then takes
    // connections; the lock file beside it is made first.
    const QString socket = runtimeFolder + QLatin1Char('/') + m_socketName;
    const bool listening = waitUntil(
        [&] {
            const QFileInfo file(socket);
            return !isRunning() || (file.exists() && !file.isFile() && !file.isDir());
        },
        timeout);
    if (listening && isRunning())
        return true;
    if (error)
        *error = QStringLiteral("weston took no connections: ") + log();
    return false;
}

QString WaylandCompositor::log()
{
    m_log += QString::fromUtf8(m_process.readAll());
    return m_log;
}

} // namespace TestSupport
