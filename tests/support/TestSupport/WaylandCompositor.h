#pragma once

#include <QProcess>
#include <QString>

#include <chrono>

namespace TestSupport {

// A headless Wayland compositor (weston) of one test's own, for the tests
// that run the built application in a Wayland session without an X server.
// It is started only by the tests that need it, and ends with this object.
class WaylandCompositor {
public:
    // The screen it offers, as small as a laptop's.
    static constexpr int width = 1280;
    static constexpr int height = 800;

    WaylandCompositor() = default;
    ~WaylandCompositor();

    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    // What is missing to run one (weston, Qt's Wayland plug-in); empty when
    // everything is there.
    static QString missing();

    // Starts it with its socket in `runtimeFolder` (the clients'
    // XDG_RUNTIME_DIR) and waits until it takes connections; false with the
    // reason in `error`.
    bool start(const QString& runtimeFolder, QString* error = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The clients' WAYLAND_DISPLAY.
    QString socketName() const { return m_socketName; }
    // What it logged so far.
    QString log();

private:
    QProcess m_process;
    QString m_socketName;
    QString m_log;
};

} // namespace TestSupport
