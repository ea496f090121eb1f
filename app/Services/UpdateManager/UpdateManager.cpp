#include "Services/UpdateManager/UpdateManager.h"

#include "Utilities/Extensions/AppInfo.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
Q_LOGGING_CATEGORY(lcUpdates, "orvanta.UpdateManager")
}

UpdateManager::UpdateManager(
    SettingsStore& store, std::optional<QUrl> feed, std::optional<QString> currentVersion, QObject* parent)
    : QObject(parent)
    , m_updateAvailable(store, QStringLiteral("updateAvailable"), false)
    , m_feed(feed.value_or(QUrl(AppInfo::main().stringFrom(QStringLiteral("UpdateFeedURL")).value_or(QString()))))
    , m_currentVersion(currentVersion.value_or(AppInfo::main().version()))
    , m_network(new QNetworkAccessManager(this))
{
    qCDebug(lcUpdates, "UpdateManager initialized.");
    m_feedUsable = UpdateFeed::isFetchable(m_feed);
    if (!m_feed.isEmpty() && !m_feedUsable)
        qCWarning(lcUpdates, "The update feed %s is not an HTTPS address; updates are not checked",
            qUtf8Printable(m_feed.toString()));
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    setCanCheck(m_feedUsable);
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::checkForUpdates()
{
    qCDebug(lcUpdates, "Manual check for updates initiated.");
    if (!m_canCheck) {
        Outcome outcome;
        outcome.kind = Outcome::unavailable;
        outcome.message = m_feedUsable ? QStringLiteral("A check for updates is already running.")
                                       : QStringLiteral("This build of Orvanta has no update feed. Updates come "
                                                        "with your distribution or from where you installed it.");
        Q_EMIT userCheckFinished(outcome);
        return;
    }
    start(true);
}

void UpdateManager::checkForUpdatesInBackground()
{
    qCDebug(lcUpdates, "Background check for updates initiated.");
    if (!m_canCheck)
        return;
    start(false);
}

void UpdateManager::start(bool userInitiated)
{
    setCanCheck(false);
    QNetworkRequest request(m_feed);
    request.setTransferTimeout(30000);
    request.setHeader(QNetworkRequest::UserAgentHeader, QString(QStringLiteral("Orvanta/") + m_currentVersion));
    QNetworkReply* reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxFeedSize)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, userInitiated] { finish(reply, userInitiated); });
}

void UpdateManager::finish(QNetworkReply* reply, bool userInitiated)
{
    reply->deleteLater();
    setCanCheck(m_feedUsable);
    Outcome outcome;
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->read(maxFeedSize + 1) : QByteArray();
    const auto entry = body.size() <= maxFeedSize ? UpdateFeed::parse(body) : std::nullopt;
    const auto order = entry ? UpdateFeed::compareVersions(entry->version, m_currentVersion) : std::nullopt;
    if (reply->error() != QNetworkReply::NoError) {
        outcome.kind = Outcome::failed;
        outcome.message = QStringLiteral("The update feed could not be reached: ") + reply->errorString();
        qCWarning(lcUpdates, "Update check failed: %s", qUtf8Printable(reply->errorString()));
    } else if (!order) {
        outcome.kind = Outcome::failed;
        outcome.message = QStringLiteral("The update feed's answer could not be read.");
        qCWarning(lcUpdates, "The update feed's answer is not a version and an address");
    } else if (*order > 0) {
        qCDebug(lcUpdates, "Found a valid update: %s", qUtf8Printable(entry->version));
        outcome.kind = Outcome::updateFound;
        outcome.version = entry->version;
        outcome.url = entry->url;
        setUpdateAvailable(true);
    } else {
        qCDebug(lcUpdates, "No update found.");
        outcome.kind = Outcome::upToDate;
        setUpdateAvailable(false);
    }
    if (userInitiated)
        Q_EMIT userCheckFinished(outcome);
    Q_EMIT checkEnded();
}

void UpdateManager::setUpdateAvailable(bool value)
{
    const bool changed = value != m_updateAvailable.get();
    m_updateAvailable.set(value);
    if (changed)
        Q_EMIT updateAvailableChanged();
}

void UpdateManager::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    Q_EMIT canCheckForUpdatesChanged();
}
