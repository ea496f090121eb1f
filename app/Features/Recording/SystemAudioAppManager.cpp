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
    m_apps = appsFrom(m_server.sinkInputs(), m_ownProcess);
    Q_EMIT availableAppsChanged();
}

QList<SystemAudioApp> SystemAudioAppManager::appsFrom(const QList<AudioServer::SinkInput>& streams, qint64 ownProcess)
{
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
    apps.prepend(SystemAudioApp::allApps());
    return apps;
}

} // namespace Recording
