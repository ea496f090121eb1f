#pragma once

#include "Utilities/CoreAudio/AudioServer.h"

#include <QList>
#include <QObject>
#include <QString>

namespace Recording {

// One entry of the system-audio application menu. `bundleIdentifier` is
// what the capture is limited to: the playing program's binary name, empty
// for "All Apps". Entries compare without their icon.
struct SystemAudioApp {
    QString id;
    QString name;
    QString bundleIdentifier;
    // A freedesktop icon name; empty for a generic icon.
    QString iconName;

    friend bool operator==(const SystemAudioApp& a, const SystemAudioApp& b)
    {
        return a.id == b.id && a.name == b.name && a.bundleIdentifier == b.bundleIdentifier;
    }

    static SystemAudioApp allApps();
};

// The applications whose sound a recording can be limited to: the programs
// playing into the sound server or connected to it now (a call program is
// connected before its call starts), and those that played since the
// manager was made; one entry per program, sorted by name, after "All
// Apps". Main thread.
class SystemAudioAppManager : public QObject {
    Q_OBJECT

public:
    // `ownProcess` is left out of the list (this application's own sounds).
    SystemAudioAppManager(const AudioServer::Queries& server, qint64 ownProcess, QObject* parent = nullptr);

    QList<SystemAudioApp> availableApps() const { return m_apps; }
    // Asks the sound server again; applications come and go.
    void fetchAvailableApps();

    // The menu's entries for these streams: "All Apps", then one per
    // program, without this application, event sounds, helper programs and
    // names with a text in parentheses, sorted by name (case-insensitively,
    // equal names in stream order).
    // `connected`: programs connected to the server, listed alike.
    static QList<SystemAudioApp> appsFrom(const QList<AudioServer::SinkInput>& streams, qint64 ownProcess,
        const QList<AudioServer::Client>& connected = {});

Q_SIGNALS:
    void availableAppsChanged();

private:
    const AudioServer::Queries& m_server;
    qint64 m_ownProcess;
    QList<SystemAudioApp> m_apps;
    // Every stream seen playing, so a program that paused stays listed.
    QList<AudioServer::SinkInput> m_played;
};

} // namespace Recording
