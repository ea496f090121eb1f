#pragma once

#include "TestSupport/WaylandCompositor.h"

#include <QJsonObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>

namespace TestSupport {

// The built application as a user meets it, for tests that drive it through
// its controls: its own ORVANTA_HOME, a private session bus with its own
// accessibility bus, the X server of the test command, controls found and
// used by their accessible names (the Python driver over AT-SPI) and keys
// typed with xdotool. When the test fails, the application's own log is
// shown with it.
class RealApplication {
public:
    explicit RealApplication(QString executable);
    ~RealApplication();

    RealApplication(const RealApplication&) = delete;
    RealApplication& operator=(const RealApplication&) = delete;

    // What is missing to run (no X server, no AT-SPI client, no xdotool);
    // empty when everything is there.
    static QString missing();

    QString home() const { return m_home.path(); }
    // `name` inside the application's home.
    QString filePath(const QString& name) const { return m_home.filePath(name); }
    // The settings file the application reads at start.
    QString settingsPath() const;
    // False when the file could not be written.
    bool writeSettings(const QJsonObject& values) const;
    QJsonObject settings() const;
    // The application's own log file, which holds more than its output.
    QString log() const;

    // From now on the application and the programs `run` starts are in a
    // Wayland session of their own, as a pure Wayland desktop has it: a
    // headless compositor of this run, with no X server (DISPLAY unset).
    // What needs the X server (window titles, focus, xdotool) is not there
    // then; the accessibility bus is. False with the reason in `error`.
    bool startWaylandSession(QString* error = nullptr);
    // The same with sway rather than weston as the compositor.
    bool startSwaySession(QString* error = nullptr);
    // The compositor of `startWaylandSession`; null before.
    WaylandCompositor* compositor() const { return m_compositor.get(); }

    // Starts the private session bus, for a test that puts services on it
    // before the application starts; `start` does it otherwise. False with
    // the reason in `error`.
    bool startBus(QString* error = nullptr);
    QString busAddress() const { return m_busAddress; }

    // Starts the private bus, then the application; false with the reason
    // in `error`.
    bool start(const QStringList& arguments = {}, QString* error = nullptr);
    QProcessEnvironment environment() const;
    // Sets `name` to `value` in `environment`, over what it sets itself (a
    // DISPLAY that names no X server, say).
    void setVariable(const QString& name, const QString& value) { m_variables.insert(name, value); }
    // The folder the application and the programs `run` starts are started
    // in; empty (the default): the test's own.
    void setWorkingDirectory(const QString& folder) { m_workingDirectory = folder; }
    // Everything the application wrote so far.
    QString output();

    // Runs `program` in the application's environment to its end while the
    // event loop keeps running (so services of the test on the bus answer
    // meanwhile); its standard output, then its standard error. The exit
    // code is -1 when the program crashed or did not end in time.
    QString run(const QString& program, const QStringList& arguments, int* exitCode = nullptr,
        std::chrono::seconds timeout = std::chrono::seconds(60));

    // Runs the driver's steps ("verb|name|role|within", see atspi_driver.py) in
    // order; false with the driver's message in `error`.
    bool drive(const QStringList& steps, QString* error = nullptr);
    // What the driver prints for one step ("describe|…", "reads|…", see
    // atspi_driver.py), without its last line break; nothing when the step
    // failed.
    std::optional<QString> read(const QString& step);
    // Where the control with that accessible name (and role) is on screen,
    // as the accessibility bus tells; nothing when it is not there.
    std::optional<QRect> extents(const QString& name, const QString& role = {});
    // Clicks the left button at `point` on the screen as the driver's
    // "click" does; false with the driver's message in `error`.
    bool clickAt(QPoint point, QString* error = nullptr);
    // Runs xdotool with `arguments`; its standard output.
    QString xdotool(const QStringList& arguments, int* exitCode = nullptr);

    // Titles of the application's windows that are on screen, as the X
    // server has them.
    QStringList mappedWindowTitles();
    // Waits until a window with that title is on screen (in a Wayland
    // session: as the accessibility bus tells).
    bool waitForWindow(const QString& title, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Takes the started application past its welcome as a user would: waits
    // for its decision about the permissions sheet (its log tells each
    // start's), closes the sheet with Done when it came, and waits until a
    // window of the application has the keyboard, so that the keys and
    // clicks sent next reach it. False with the reason in `error`.
    bool passWelcome(QString* error = nullptr);

    // A command-line action starts the application as a process of its own,
    // as a launcher does, and ends: this follows that process, found by the
    // name it takes on the private bus within `timeout`. From then on the
    // look-ups of its log, `waitForExit`, `terminate` and `kill` are about it.
    // False when no application took the name.
    bool followDetached(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Whether the application (the followed one, once there is one) runs.
    bool isRunning() const;

    // Waits for the application to end by itself; the exit code, or -1 when
    // it did not exit normally within `timeout`.
    int waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // Sends SIGTERM and waits for the end as `waitForExit` does.
    int terminate();
    // Ends the application with SIGKILL, as a crash or the system would,
    // and waits for its end; false when it was not running.
    bool kill();

private:
    // The process the application runs as: the started one, or the one it
    // left running on its own.
    qint64 processId() const;
    // Prints every thread's stack of the running application (when gdb is
    // there), for a test whose application did not end.
    void printStacks() const;
    // A window of the application that is on screen.
    struct Window {
        quint64 id = 0;
        QString title;
    };

    bool startCompositor(WaylandCompositor::Kind kind, QString* error);
    bool launch(const QStringList& arguments, QString* error);
    QList<Window> mappedWindows();
    // The window with the X input focus (the root when it went back
    // there); nothing while the focus follows the pointer.
    std::optional<quint64> focusedWindow();
    // What this run of the application logged under its own category, in
    // order; the log also holds earlier starts in the same home and second
    // starts that hand over.
    QStringList ownMessages() const;
    // This run's decision about the permissions sheet, once it is logged.
    std::optional<QString> permissionsDecision() const;
    // Waits until a window of the application other than `except` has the
    // X input focus; when the focus went to the root window meanwhile (a
    // sheet closed, with no window manager to pass the focus on), gives it
    // to `fallback`, as a window manager does.
    bool waitForFocus(quint64 except, quint64 fallback, QString* error);

    QString m_executable;
    QTemporaryDir m_home;
    // Declared before the application, so that it ends after it.
    std::unique_ptr<WaylandCompositor> m_compositor;
    QProcess m_bus;
    QProcess m_app;
    QString m_busAddress;
    // This run's own accessibility bus, started through the session bus.
    QString m_accessibilityBusAddress;
    QString m_output;
    QString m_workingDirectory;
    QProcessEnvironment m_variables;
    // The followed application; 0 while none is followed.
    qint64 m_detached = 0;
};

} // namespace TestSupport
