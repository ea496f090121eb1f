#include "Models/NewFeatures/LabelManager.h"

#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/Extensions/AppInfo.h"

namespace NewFeatures {

namespace {

QString accessedKey(const QString& key)
{
    return QStringLiteral("accessed_") + key;
}

int numberOr(const QString& text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : fallback;
}

} // namespace

const QList<std::pair<QString, QString>>& features()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("mixAndTranscribe"), QStringLiteral("1.7")},
        {QStringLiteral("batchTranscribe"), QStringLiteral("1.8")},
        {QStringLiteral("audioExport"), QStringLiteral("1.8")},
        {QStringLiteral("ignoreList"), QStringLiteral("1.8")},
        {QStringLiteral("findAndReplace"), QStringLiteral("1.8")},
    };
    return table;
}

QString currentVersion(const QString& shortVersion)
{
    const QStringList parts = shortVersion.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QStringLiteral("1.0");
    return parts[0] + QLatin1Char('.') + parts[1];
}

QStringList recentVersions(const QString& current, int count)
{
    const QStringList parts = current.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return {current};
    const int major = numberOr(parts[0], 1);
    int minor = numberOr(parts[1], 0);
    QStringList versions;
    while (versions.size() < count) {
        versions.append(QString::number(major) + QLatin1Char('.') + QString::number(minor));
        if (minor <= 0)
            break;
        --minor;
    }
    return versions;
}

} // namespace NewFeatures

LabelManager::LabelManager(SettingsStore& store, const QString& shortVersion, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    check(shortVersion);
}

LabelManager::LabelManager(QObject* parent)
    : LabelManager(SettingsStore::shared(), AppInfo::main().version(), parent)
{
}

void LabelManager::check(const QString& shortVersion)
{
    const QStringList recent
        = NewFeatures::recentVersions(NewFeatures::currentVersion(shortVersion), backwardlookingVersions + 1);
    for (const auto& [key, version] : NewFeatures::features()) {
        if (!recent.contains(version))
            continue;
        if (!m_store.boolValue(NewFeatures::accessedKey(key)).value_or(false))
            m_newFeatures.insert(key);
    }
}

void LabelManager::markAsAccessed(const QString& key)
{
    m_store.setBool(NewFeatures::accessedKey(key), true);
    m_newFeatures.remove(key);
    Q_EMIT newFeaturesChanged();
}
