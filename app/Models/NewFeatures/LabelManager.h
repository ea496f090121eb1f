#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

class SettingsStore;

namespace NewFeatures {

// The features of the application with the version that introduced them, in
// order.
const QList<std::pair<QString, QString>>& features();

// The "major.minor" the application counts versions in: the first two
// dot-separated parts of a short version ("1.8.2" gives "1.8"), "1.0" when
// there are fewer than two.
QString currentVersion(const QString& shortVersion);

// `current` and the minor versions before it, newest first: at most `count`
// entries, ending early after the one whose minor number is 0 or less.
// Parts that are not numbers read as major 1 and minor 0.
QStringList recentVersions(const QString& current, int count);

} // namespace NewFeatures

// Decides once per launch which features still count as new to this user:
// introduced in the current or one of the two preceding minor versions, and
// not yet opened. Opening a feature is remembered under "accessed_<key>" in
// the settings store. Main thread only.
class LabelManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QSet<QString> newFeatures READ newFeatures NOTIFY newFeaturesChanged)

public:
    // The version is the application's short version string
    // ("CFBundleShortVersionString"); empty when there is none.
    LabelManager(SettingsStore& store, const QString& shortVersion, QObject* parent = nullptr);
    // Over the shared settings and the application's own version.
    explicit LabelManager(QObject* parent = nullptr);

    const QSet<QString>& newFeatures() const { return m_newFeatures; }
    bool isNew(const QString& key) const { return m_newFeatures.contains(key); }

    // Remembers that the user opened `key` and stops counting it as new.
    // Observers hear of it even when the key was not new.
    void markAsAccessed(const QString& key);

Q_SIGNALS:
    void newFeaturesChanged();

private:
    void check(const QString& shortVersion);

    static constexpr int backwardlookingVersions = 2;

    SettingsStore& m_store;
    QSet<QString> m_newFeatures;
};
