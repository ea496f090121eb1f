/*
 * Builds the menu of programs whose sound can be recorded. A fetch merges the streams playing now
 * into a remembered list, then passes that list and the server's connected clients to a static
 * function, which filters, deduplicates, sorts and puts the "All Apps" entry first. Because that
 * function works only on its arguments, the result depends on nothing else the manager holds.
 * Listeners are told after every fetch, even when the entries came out the same.
 */
#include "Features/Recording/SystemAudioAppManager.h"

#include <QCollator>
#include <QCoreApplication>

#include <algorithm>

namespace Recording {

namespace {

// Programs that play for the system or for another program, not for the
// user to record.
const char* const backgroundFragments[]
    = {"uiviewservice", "agent", "helper", "service", "daemon", "extension", "widget"};

// Decides whether a stream may be listed. The fragments are matched anywhere in the lowercased
// display name or binary, so a binary "foo-helper" drops out however its display name reads. An
// `ownProcess` of zero or less switches the own-process test off.
bool recordable(const AudioServer::SinkInput& stream, qint64 ownProcess)
{
    if (stream.binary.isEmpty())
        return false;
    if (ownProcess > 0 && stream.processId == ownProcess)
        return false;
    if (stream.mediaRole == QLatin1String("event"))
        return false;
    const QString name = stream.applicationName.isEmpty() ? stream.binary : stream.applicationName;
    const QString lowerName = name.toLower();
    const QString lowerBinary = stream.binary.toLower();
    for (const char* fragment : backgroundFragments) {
        const QLatin1String text(fragment);
        if (lowerName.contains(text) || lowerBinary.contains(text))
            return false;
    }
    return !(lowerName.contains(QLatin1Char('(')) && lowerName.contains(QLatin1Char(')')));
}

} // namespace

SystemAudioApp SystemAudioApp::allApps()
{
    return {QString(), QCoreApplication::translate("SystemAudioAppPicker", "All Apps"), QString(),
        QStringLiteral("app.badge.fill")};
}

SystemAudioAppManager::SystemAudioAppManager(const AudioServer::Queries& server, qint64 ownProcess, QObject* parent)
    : QObject(parent)
    , m_server(server)
    , m_ownProcess(ownProcess)
{
}

void SystemAudioAppManager::fetchAvailableApps()
{
    for (const AudioServer::SinkInput& stream : m_server.sinkInputs()) {
        // The role is part of the key because event streams are filtered out later: if a program's
        // event sound were remembered by binary alone, its music stream would count as known and
        // the program would stay unlisted.
        const bool known = std::any_of(m_played.cbegin(), m_played.cend(),
            [&](const AudioServer::SinkInput& played) {
                return played.binary == stream.binary && played.mediaRole == stream.mediaRole;
            });
        if (!known)
            m_played.append(stream);
    }
    m_apps = appsFrom(m_played, m_ownProcess, m_server.clients());
    Q_EMIT availableAppsChanged();
}

QList<SystemAudioApp> SystemAudioAppManager::appsFrom(
    const QList<AudioServer::SinkInput>& playing, qint64 ownProcess, const QList<AudioServer::Client>& connected)
{
    // A connected program is judged as a stream of it would be.
    QList<AudioServer::SinkInput> streams = playing;
    // Clients carry no role here, so the event test cannot reject them. They go after the playing
    // streams, so where both name the same binary, the stream supplies the entry's name and icon.
    for (const AudioServer::Client& client : connected) {
        AudioServer::SinkInput stream;
        stream.binary = client.binary;
        stream.applicationName = client.applicationName;
        stream.iconName = client.iconName;
        stream.processId = client.processId;
        streams.append(stream);
    }
    QList<SystemAudioApp> apps;
    for (const AudioServer::SinkInput& stream : streams) {
        if (!recordable(stream, ownProcess))
            continue;
        // A program plays several streams; it is one entry.
        const bool listed = std::any_of(
            apps.cbegin(), apps.cend(), [&](const SystemAudioApp& app) { return app.id == stream.binary; });
        if (listed)
            continue;
        const QString name = stream.applicationName.isEmpty() ? stream.binary : stream.applicationName;
        apps.append({stream.binary, name, stream.binary, stream.iconName});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(apps.begin(), apps.end(),
        [&](const SystemAudioApp& a, const SystemAudioApp& b) { return collator.compare(a.name, b.name) < 0; });
    // Added after the sort, so it stays first whatever the other names are.
    apps.prepend(SystemAudioApp::allApps());
    return apps;
}

} // namespace Recording
