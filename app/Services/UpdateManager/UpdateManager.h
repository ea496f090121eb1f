#pragma once

#include "Utilities/Persistence/StoredValue.h"
#include "Services/UpdateManager/UpdateFeed.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The application's update checker: fetches the update feed (the
// information entry "OVUpdateFeedURL") and remembers under "updateAvailable"
// whether the last check that came to a result found a newer version. Without
// a usable feed no check can start. Main thread.
class UpdateManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)

public:
    static constexpr qint64 maxFeedSize = 64 * 1024;

    // What a check the user asked for came to, for the dialog that answers.
    struct Outcome {
        enum Kind { updateFound, upToDate, failed, unavailable };
        Kind kind = unavailable;
        QString version; // the newer version (updateFound)
        QUrl url; // where to get it (updateFound)
        QString message; // what went wrong (failed, unavailable)
    };

    // `feed` and `currentVersion` default to the application's own.
    explicit UpdateManager(SettingsStore& store = SettingsStore::shared(), std::optional<QUrl> feed = std::nullopt,
        std::optional<QString> currentVersion = std::nullopt, QObject* parent = nullptr);
    ~UpdateManager() override;

    bool updateAvailable() const { return m_updateAvailable.get(); }
    bool canCheckForUpdates() const { return m_canCheck; }
    const QUrl& feedUrl() const { return m_feed; }
    // A usable feed is configured, so checks can ever be made.
    bool hasFeed() const { return m_feedUsable; }

    // Asked by the user: the answer comes as `userCheckFinished`, also when
    // no check can start.
    void checkForUpdates();
    // Silent; does nothing while no check can start.
    void checkForUpdatesInBackground();

Q_SIGNALS:
    void updateAvailableChanged();
    void canCheckForUpdatesChanged();
    void userCheckFinished(const UpdateManager::Outcome& outcome);
    // Any check came to an end (tests).
    void checkEnded();

private:
    void start(bool userInitiated);
    void finish(QNetworkReply* reply, bool userInitiated);
    void setUpdateAvailable(bool value);
    void setCanCheck(bool value);

    StoredValue<bool> m_updateAvailable;
    QUrl m_feed;
    QString m_currentVersion;
    bool m_feedUsable = false;
    bool m_canCheck = false;
    QNetworkAccessManager* m_network = nullptr;
};
