#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Which of Qt's window-system plug-ins the application starts on. Qt aborts
// when the one it picks is not installed or the session does not offer it,
// with advice to reinstall the application that helps nobody; this decides
// before the application object exists, from what the session offers and
// which plug-ins are there, and says what to install when nothing fits.
class SessionPlatform {
public:
    // What the process was started with.
    struct Environment {
        QByteArray display; // DISPLAY
        QByteArray waylandDisplay; // WAYLAND_DISPLAY
        QByteArray platform; // QT_QPA_PLATFORM
        bool platformOnCommandLine = false; // "-platform NAME"
        // Whether an X server answers at `display`: a DISPLAY left over
        // from another session names none, and Qt aborts on it.
        bool displayAnswers = true;
    };
    // Which plug-ins Qt would find.
    struct PlugIns {
        bool xcb = false;
        bool wayland = false;
    };
    struct Choice {
        // The value QT_QPA_PLATFORM is to take; empty: leave it as it is.
        QByteArray platform;
        // Why no window can open and what to install; empty when one can.
        QString problem;
    };

    static Choice choose(const Environment& environment, const PlugIns& plugIns);

    // Asks the X server at DISPLAY whether it answers, once.
    static Environment ofThisProcess(int argc, char* argv[]);
    // Whether an X server takes a connection at `display`.
    static bool xServerAnswers(const QByteArray& display);
    // Looks where Qt looks for platform plug-ins: QT_QPA_PLATFORM_PLUGIN_PATH,
    // the library paths (QT_PLUGIN_PATH and Qt's own folder) and their
    // "platforms" folders.
    static PlugIns installed();
    // Which plug-ins these file names of a "platforms" folder are.
    static PlugIns among(const QStringList& fileNames);
};
