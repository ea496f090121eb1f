#include "TestSupport/RealApplication.h"

#include "TestSupport/WaitUntil.h"
#include "TestSupport/WaylandCompositor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringTokenizer>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <sys/wait.h>

using namespace std::chrono_literals;

namespace TestSupport {

namespace {

const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kWelcomeTitle = QStringLiteral("Welcome \u2014 Orvanta");

// The address of the accessibility bus that the session bus at `busAddress`
// starts on first request; empty with the reason in `error` when none starts.
QString accessibilityBusAddress(const QString& busAddress, QString* error)
{
    const QString name = QStringLiteral("accessibility-lookup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString address;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(busAddress, name);
        const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                                QStringLiteral("GetAddress")),
            QDBus::Block, 30'000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            address = reply.arguments().constFirst().toString();
        else if (error)
            *error = QStringLiteral("the accessibility bus did not start: ") + reply.errorMessage();
    }
    QDBusConnection::disconnectFromBus(name);
    return address;
}

} // namespace

RealApplication::RealApplication(QString executable)
    : m_executable(std::move(executable))
{
    const QString runtime = m_home.filePath(QStringLiteral("run"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // An application started detached by its own command comes back to the
    // test when that command ends, so the test can see its end and its
    // exit code.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

RealApplication::~RealApplication()
{
    if (m_detached > 0) {
        ::kill(pid_t(m_detached), SIGKILL);
        ::waitpid(pid_t(m_detached), nullptr, 0);
    }
    for (QProcess* process : {&m_app, &m_bus}) {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    if (::testing::Test::HasFailure()) {
        const QString written = log();
        if (!written.isEmpty())
            std::fprintf(stderr, "The application's log:\n%s\n", qUtf8Printable(written));
        if (m_compositor)
            std::fprintf(stderr, "The compositor's log:\n%s\n", qUtf8Printable(m_compositor->log()));
    }
}

QString RealApplication::missing()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("an X server (DISPLAY)");
    if (QProcess::execute(kPython, {QStringLiteral("-c"), QStringLiteral("import pyatspi")}) != 0)
        return QStringLiteral("the AT-SPI client for Python (python3-pyatspi)");
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return QStringLiteral("xdotool");
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        return QStringLiteral("dbus-daemon");
    return {};
}

QString RealApplication::settingsPath() const
{
    return m_home.filePath(QStringLiteral("config/settings.json"));
}

bool RealApplication::writeSettings(const QJsonObject& values) const
{
    QDir().mkpath(QFileInfo(settingsPath()).path());
    QFile file(settingsPath());
    const QByteArray json = QJsonDocument(values).toJson();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(json) == json.size();
}

QJsonObject RealApplication::settings() const
{
    QFile file(settingsPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QString RealApplication::log() const
{
    QFile file(m_home.filePath(QStringLiteral("cache/logs/orvanta.log")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QProcessEnvironment RealApplication::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the application picks X11 itself
    env.remove(QStringLiteral("NO_AT_BRIDGE"));
    env.insert(QStringLiteral("ORVANTA_HOME"), m_home.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    // Named outright, so the driver and the other clients do not fall back
    // to the address on the X server's root window, which holds whichever
    // run's accessibility bus registered last (or one that has ended).
    if (m_accessibilityBusAddress.isEmpty())
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    else
        env.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), m_accessibilityBusAddress);
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    if (m_compositor) {
        env.remove(QStringLiteral("DISPLAY"));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_compositor->socketName());
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    }
    env.insert(m_variables);
    return env;
}

bool RealApplication::startWaylandSession(QString* error)
{
    return startCompositor(WaylandCompositor::Kind::weston, error);
}

bool RealApplication::startSwaySession(QString* error)
{
    return startCompositor(WaylandCompositor::Kind::sway, error);
}

bool RealApplication::startCompositor(WaylandCompositor::Kind kind, QString* error)
{
    if (m_compositor)
        return true;
    auto compositor = std::make_unique<WaylandCompositor>(kind);
    if (!compositor->start(m_home.filePath(QStringLiteral("run")), error))
        return false;
    m_compositor = std::move(compositor);
    return true;
}

bool RealApplication::startBus(QString* error)
{
    if (m_bus.state() != QProcess::NotRunning)
        return true;
    // Services this bus starts (the accessibility bus among them) keep their
    // sockets in the private runtime folder, apart from other runs.
    QProcessEnvironment busEnvironment = environment();
    busEnvironment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_bus.setProcessEnvironment(busEnvironment);
    m_bus.setProgram(QStringLiteral("dbus-daemon"));
    m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    m_bus.start();
    if (!m_bus.waitForStarted() || !waitUntil([&] { return m_bus.canReadLine(); }, 10s)) {
        if (error)
            *error = QStringLiteral("the session bus did not start");
        return false;
    }
    m_busAddress = QString::fromUtf8(m_bus.readLine().trimmed());
    m_accessibilityBusAddress = accessibilityBusAddress(m_busAddress, error);
    return !m_accessibilityBusAddress.isEmpty();
}

bool RealApplication::start(const QStringList& arguments, QString* error)
{
    if (!startBus(error) || !launch(arguments, error))
        return false;
    // On a machine shared with other X servers' tests the display now and
    // then refuses a connection for a moment; that is the machine's, not
    // the application's, so the start is made again once the display
    // answers. The application logs under its own name only once it has
    // its display, so either that or its end tells.
    waitUntil([&] { return m_app.state() == QProcess::NotRunning || !ownMessages().isEmpty(); }, 30s);
    if (m_app.state() != QProcess::NotRunning || !output().contains(QStringLiteral("could not connect to display")))
        return true;
    std::fprintf(stderr, "The display refused the application; starting it again.\n");
    const bool answers = waitUntil(
        [&] {
            int status = -1;
            run(QStringLiteral("xwininfo"), {QStringLiteral("-root")}, &status, 30s);
            return status == 0;
        },
        30s);
    if (!answers) {
        if (error)
            *error = QStringLiteral("the display did not answer again");
        return false;
    }
    return launch(arguments, error);
}

bool RealApplication::launch(const QStringList& arguments, QString* error)
{
    m_output.clear();
    // The application finds this run's accessibility bus through the
    // private session bus: given the address outright, Qt 6.4 connects to it
    // but never registers the application with the bus's registry.
    QProcessEnvironment env = environment();
    env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    m_app.setProcessEnvironment(env);
    m_app.setProcessChannelMode(QProcess::MergedChannels);
    m_app.setWorkingDirectory(m_workingDirectory);
    m_app.start(m_executable, arguments);
    if (!m_app.waitForStarted()) {
        if (error)
            *error = QStringLiteral("the application did not start: ") + m_app.errorString();
        return false;
    }
    return true;
}

QString RealApplication::output()
{
    m_output += QString::fromUtf8(m_app.readAll());
    return m_output;
}

QString RealApplication::run(
    const QString& program, const QStringList& arguments, int* exitCode, std::chrono::seconds timeout)
{
    QProcess process;
    QProcessEnvironment env = environment();
    // The application a command of its own starts finds this run's
    // accessibility bus as a launched one does (see `launch`).
    if (program == m_executable)
        env.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(m_workingDirectory);
    process.start(program, arguments);
    // The event loop keeps running, so the application's output is read.
    const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    if (exitCode)
        *exitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAllStandardOutput()) + QString::fromUtf8(process.readAllStandardError());
}

bool RealApplication::drive(const QStringList& steps, QString* error)
{
    int exitCode = -1;
    const QString said = run(
        kPython, QStringList{QStringLiteral(ORVANTA_ATSPI_DRIVER), QStringLiteral("Orvanta")} + steps, &exitCode, 120s);
    if (exitCode != 0 && error)
        *error = said.isEmpty() ? QStringLiteral("the driver did not finish") : said;
    return exitCode == 0;
}

std::optional<QString> RealApplication::read(const QString& step)
{
    int exitCode = -1;
    QString said
        = run(kPython, {QStringLiteral(ORVANTA_ATSPI_DRIVER), QStringLiteral("Orvanta"), step}, &exitCode, 120s);
    if (exitCode != 0)
        return std::nullopt;
    if (said.endsWith(u'\n'))
        said.chop(1);
    return said;
}

std::optional<QRect> RealApplication::extents(const QString& name, const QString& role)
{
    const auto said
        = read(QStringLiteral("extents|") + name + (role.isEmpty() ? QString() : QStringLiteral("|") + role));
    if (!said)
        return std::nullopt;
    static const QRegularExpression box(QStringLiteral(R"((-?\d+) (-?\d+) (\d+) (\d+))"));
    const auto match = box.match(*said);
    if (!match.hasMatch())
        return std::nullopt;
    return QRect(
        match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
}

bool RealApplication::clickAt(QPoint point, QString* error)
{
    return drive({QStringLiteral("clickat|%1,%2").arg(point.x()).arg(point.y())}, error);
}

QString RealApplication::xdotool(const QStringList& arguments, int* exitCode)
{
    return run(QStringLiteral("xdotool"), arguments, exitCode, 60s);
}

QList<RealApplication::Window> RealApplication::mappedWindows()
{
    int exitCode = -1;
    const QString tree
        = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &exitCode, 30s);
    static const QRegularExpression line(R"re((0x[0-9a-f]+) "([^"]*)": \("orvanta" "Orvanta"\)\s+(\d+)x\d+)re");
    QList<Window> windows;
    for (auto it = line.globalMatch(tree); it.hasNext();) {
        const auto match = it.next();
        // Only windows a user reads count, not an icon-sized one.
        if (match.captured(3).toInt() < 100)
            continue;
        const QString state = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), match.captured(1)}, nullptr, 30s);
        if (state.contains(QStringLiteral("Map State: IsViewable")))
            windows.append({match.captured(1).toULongLong(nullptr, 0), match.captured(2)});
    }
    return windows;
}

QStringList RealApplication::mappedWindowTitles()
{
    QStringList titles;
    for (const Window& window : mappedWindows())
        titles.append(window.title);
    return titles;
}

bool RealApplication::waitForWindow(const QString& title, std::chrono::milliseconds timeout)
{
    // No X server in a Wayland session: the accessibility bus tells which
    // windows are on screen.
    if (m_compositor)
        return waitUntil([&] { return drive({QStringLiteral("wait|") + title + QStringLiteral("|frame")}); }, timeout);
    return waitUntil([&] { return mappedWindowTitles().contains(title); }, timeout);
}

std::optional<quint64> RealApplication::focusedWindow()
{
    int exitCode = -1;
    // The window's number on the first line; a focus that follows the
    // pointer is told on the error output instead.
    const QString said = xdotool({QStringLiteral("getwindowfocus")}, &exitCode).section(u'\n', 0, 0);
    bool number = false;
    const quint64 id = said.trimmed().toULongLong(&number);
    if (exitCode != 0 || !number)
        return std::nullopt;
    return id;
}

QStringList RealApplication::ownMessages() const
{
    const qint64 pid = processId();
    if (pid <= 0)
        return {};
    const QString category = QStringLiteral("orvanta.App");
    // A cheap look first: the log holds much more than these.
    const QString marker = QStringLiteral("\"category\":\"%1\"").arg(category);
    const QString written = log();
    QStringList messages;
    for (const QStringView line : QStringTokenizer(written, u'\n')) {
        if (!line.contains(marker))
            continue;
        const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
        if (entry.value(QStringLiteral("pid")).toInteger() == pid
            && entry.value(QStringLiteral("category")).toString() == category)
            messages.append(entry.value(QStringLiteral("message")).toString());
    }
    return messages;
}

std::optional<QString> RealApplication::permissionsDecision() const
{
    for (const QString& message : ownMessages()) {
        if (message.startsWith(QStringLiteral("Permissions: ")))
            return message;
    }
    return std::nullopt;
}

bool RealApplication::passWelcome(QString* error)
{
    std::optional<QString> decision;
    if (!waitUntil([&] { return (decision = permissionsDecision()).has_value(); }, 60s)) {
        if (error)
            *error = QStringLiteral("the application logged no decision about the permissions sheet");
        return false;
    }
    quint64 sheet = 0;
    quint64 owner = 0;
    if (decision->startsWith(QStringLiteral("Permissions: asking"))) {
        const auto welcome = [&] {
            for (const Window& window : mappedWindows()) {
                if (window.title == kWelcomeTitle)
                    return window.id;
            }
            return quint64(0);
        };
        if (!waitUntil([&] { return (sheet = welcome()) != 0; }, 60s)) {
            if (error)
                *error = QStringLiteral("the permissions sheet did not come: ") + mappedWindowTitles().join(u'|');
            return false;
        }
        static const QRegularExpression transientFor(QStringLiteral(R"(# (0x[0-9a-f]+))"));
        const auto match = transientFor.match(run(QStringLiteral("xprop"),
            {QStringLiteral("-id"), QString::number(sheet), QStringLiteral("WM_TRANSIENT_FOR")}, nullptr, 30s));
        if (match.hasMatch())
            owner = match.captured(1).toULongLong(nullptr, 0);
        if (!drive({QStringLiteral("press|Done|push button"), QStringLiteral("gone|Welcome to Orvanta!")}, error))
            return false;
    }
    return waitForFocus(sheet, owner, error);
}

bool RealApplication::waitForFocus(quint64 except, quint64 fallback, QString* error)
{
    bool handedOver = false;
    const bool focused = waitUntil(
        [&] {
            const QList<Window> windows = mappedWindows();
            const auto mapped = [&](quint64 id) {
                return std::any_of(windows.cbegin(), windows.cend(), [id](const Window& w) { return w.id == id; });
            };
            const std::optional<quint64> focus = focusedWindow();
            if (focus && *focus != except && mapped(*focus))
                return true;
            if (!handedOver && fallback != 0 && !mapped(except) && mapped(fallback)) {
                handedOver = true;
                xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(fallback)});
            }
            return false;
        },
        30s);
    if (!focused && error)
        *error = QStringLiteral("no window of the application took the keyboard: ") + mappedWindowTitles().join(u'|');
    return focused;
}

qint64 RealApplication::processId() const
{
    return m_detached > 0 ? m_detached : m_app.processId();
}

bool RealApplication::followDetached(std::chrono::milliseconds timeout)
{
    const QString connection = QStringLiteral("detached-lookup-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    qint64 pid = 0;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, connection);
        const auto busCall = [&bus](const QString& method, const QVariantList& arguments = {}) {
            QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
            message.setArguments(arguments);
            const QDBusMessage reply = bus.call(message, QDBus::Block, 10'000);
            return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0) : QVariant();
        };
        waitUntil(
            [&] {
                for (const QString& name : busCall(QStringLiteral("ListNames")).toStringList()) {
                    if (name.startsWith(QStringLiteral("ltd.tamsel.orvanta.")))
                        pid = busCall(QStringLiteral("GetConnectionUnixProcessID"), {name}).toLongLong();
                }
                return pid > 0;
            },
            timeout);
    }
    QDBusConnection::disconnectFromBus(connection);
    if (pid <= 0 || pid == m_app.processId())
        return false;
    m_detached = pid;
    return true;
}

bool RealApplication::isRunning() const
{
    if (m_detached > 0) {
        // Asked without reaping it, so that its end is still there to read.
        siginfo_t info{};
        return ::waitid(P_PID, id_t(m_detached), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    return m_app.state() != QProcess::NotRunning;
}

int RealApplication::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_detached > 0) {
        int status = 0;
        pid_t ended = 0;
        if (!waitUntil([&] { return (ended = ::waitpid(pid_t(m_detached), &status, WNOHANG)) != 0; }, timeout)) {
            printStacks();
            return -1;
        }
        m_detached = 0;
        return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (!waitUntil([&] { return m_app.state() == QProcess::NotRunning; }, timeout)) {
        printStacks();
        return -1;
    }
    output();
    return m_app.exitStatus() == QProcess::NormalExit ? m_app.exitCode() : -1;
}

void RealApplication::printStacks() const
{
    // Where an application that does not end is stuck is the one thing its
    // log cannot tell.
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty() || !isRunning())
        return;
    QProcess stacks;
    stacks.setProcessChannelMode(QProcess::MergedChannels);
    stacks.start(gdb,
        {QStringLiteral("-p"), QString::number(processId()), QStringLiteral("-batch"), QStringLiteral("-ex"),
            QStringLiteral("thread apply all bt 25")});
    if (!stacks.waitForFinished(60000))
        stacks.kill();
    std::fprintf(stderr, "The stacks of the application that did not end:\n%s\n", stacks.readAll().constData());
}

int RealApplication::terminate()
{
    if (m_detached > 0)
        ::kill(pid_t(m_detached), SIGTERM);
    else if (m_app.state() != QProcess::NotRunning)
        m_app.terminate();
    return waitForExit();
}

bool RealApplication::kill()
{
    if (!isRunning())
        return false;
    if (m_detached > 0) {
        ::kill(pid_t(m_detached), SIGKILL);
        waitForExit(std::chrono::seconds(30));
        return true;
    }
    m_app.kill();
    return waitUntil([&] { return m_app.state() == QProcess::NotRunning; }, std::chrono::seconds(30));
}

} // namespace TestSupport
