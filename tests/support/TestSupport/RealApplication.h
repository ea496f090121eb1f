#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

namespace TestSupport {

// The built application as a user meets it, for tests that drive it through
// its controls: its own ORVANTA_HOME, a private session bus that carries the
// accessibility bus, the X server of the test command, controls found and
// used by their accessible names (the Python driver over AT-SPI) and keys
// typed with xdotool.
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
    // The settings file the application reads at start.
    QString settingsPath() const;
    void writeSettings(const QJsonObject& values) const;
    QJsonObject settings() const;

    // Starts the private bus, then the application; false with the reason
    // in `error`.
    bool start(const QStringList& arguments = {}, QString* error = nullptr);
    QProcessEnvironment environment() const;
    // Everything the application wrote so far.
    QString output();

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
    // Runs xdotool with `arguments`; its standard output.
    QString xdotool(const QStringList& arguments, int* exitCode = nullptr);

    // Titles of the application's windows that are on screen, as the X
    // server has them.
    QStringList mappedWindowTitles();
    bool waitForWindow(const QString& title, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // Sends SIGTERM and waits for the end; the exit code, or -1 when the
    // process did not exit normally.
    int terminate();

private:
    QString run(const QString& program, const QStringList& arguments, int* exitCode, std::chrono::seconds timeout);

    QString m_executable;
    QTemporaryDir m_home;
    QProcess m_bus;
    QProcess m_app;
    QString m_busAddress;
    QString m_output;
};

} // namespace TestSupport
