#include "TestSupport/WaylandCompositor.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QUuid>

#include <unistd.h>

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

QString WaylandCompositor::missing(Kind kind)
{
    const QString program = kind == Kind::sway ? QStringLiteral("sway") : QStringLiteral("weston");
    if (QStandardPaths::findExecutable(program).isEmpty())
        return QStringLiteral("a Wayland compositor (%1)").arg(program);
    const QString plugIn
        = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms/libqwayland-generic.so");
    if (!QFileInfo::exists(plugIn))
        return QStringLiteral("Qt's Wayland plug-in (qt6-wayland)");
    return {};
}

bool WaylandCompositor::start(const QString& runtimeFolder, QString* error, std::chrono::milliseconds timeout)
{
    const bool started = m_kind == Kind::sway ? startSway(error) : startWeston(runtimeFolder, error);
    if (!started)
        return false;
    // It binds its socket once its shell is loaded and then takes
    // connections; the lock file beside it is made first.
    const auto isSocket = [](const QString& path) {
        const QFileInfo file(path);
        return file.exists() && !file.isFile() && !file.isDir();
    };
    const bool listening = waitUntil(
        [&] {
            if (!isRunning())
                return true;
            if (m_kind == Kind::weston)
                return isSocket(runtimeFolder + QLatin1Char('/') + m_socketName);
            // Sway names its socket itself.
            for (const QString& name :
                QDir(m_swayFolder->path()).entryList({QStringLiteral("wayland-*")}, QDir::System)) {
                if (!name.endsWith(QLatin1String(".lock")) && isSocket(m_swayFolder->filePath(name))) {
                    m_socketName = m_swayFolder->filePath(name);
                    return true;
                }
            }
            return false;
        },
        timeout);
    if (listening && isRunning())
        return true;
    if (error)
        *error = QStringLiteral("the compositor took no connections: ") + log();
    return false;
}

bool WaylandCompositor::startWeston(const QString& runtimeFolder, QString* error)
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
    return true;
}

bool WaylandCompositor::startSway(QString* error)
{
    m_swayFolder = std::make_unique<QTemporaryDir>();
    const QString config = m_swayFolder->filePath(QStringLiteral("config"));
    QFile file(config);
    if (!m_swayFolder->isValid() || !file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("no folder for sway");
        return false;
    }
    file.write(QStringLiteral("xwayland disable\noutput HEADLESS-1 resolution %1x%2\n")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    file.close();
    const bool root = ::geteuid() == 0;
    constexpr uid_t nobody = 65534;
    if (root && ::chown(QFile::encodeName(m_swayFolder->path()).constData(), nobody, nobody) != 0) {
        if (error)
            *error = QStringLiteral("the folder for sway could not be given to nobody");
        return false;
    }
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), m_swayFolder->path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_swayFolder->path());
    // Headless: no screen, no input devices, drawn on the processor.
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList sway{QStringLiteral("sway"), QStringLiteral("-c"), config};
    if (root) {
        m_process.start(QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=%1").arg(nobody), QStringLiteral("--regid=%1").arg(nobody),
                QStringLiteral("--clear-groups")}
                + sway);
    } else {
        m_process.start(sway.first(), sway.mid(1));
    }
    if (!m_process.waitForStarted()) {
        if (error)
            *error = QStringLiteral("sway did not start: ") + m_process.errorString();
        return false;
    }
    return true;
}

QString WaylandCompositor::log()
{
    m_log += QString::fromUtf8(m_process.readAll());
    return m_log;
}

} // namespace TestSupport
