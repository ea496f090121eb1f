#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace TestSupport {

// A headless Wayland compositor of one test's own, for the tests that run
// the built application in a Wayland session without an X server: weston,
// or sway, which gives the clipboard only to a client with a recent input
// event and offers the clipboard-manager protocol. It is started only by
// the tests that need it, and ends with this object.
class WaylandCompositor {
public:
    enum class Kind { weston, sway };

    // The screen it offers, as small as a laptop's.
    static constexpr int width = 1280;
    static constexpr int height = 800;

    explicit WaylandCompositor(Kind kind = Kind::weston)
        : m_kind(kind)
    {
    }
    ~WaylandCompositor();

    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;

    // What is missing to run one (weston, Qt's Wayland plug-in); empty when
    // everything is there.
    static QString missing(Kind kind = Kind::weston);

    // Starts it with its socket in `runtimeFolder` (the clients'
    // XDG_RUNTIME_DIR) and waits until it takes connections; false with the
    // reason in `error`.
    bool start(const QString& runtimeFolder, QString* error = nullptr,
        std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // The clients' WAYLAND_DISPLAY: a name in the runtime folder, or
    // sway's socket by its path.
    QString socketName() const { return m_socketName; }
    // What it logged so far.
    QString log();

private:
    bool startWeston(const QString& runtimeFolder, QString* error);
    bool startSway(QString* error);

    Kind m_kind;
    // Sway's own runtime folder, which holds its socket; it refuses to run
    // as root, so there it runs as nobody, in a folder of nobody's.
    std::unique_ptr<QTemporaryDir> m_swayFolder;
    QProcess m_process;
    QString m_socketName;
    QString m_log;
};

} // namespace TestSupport
