/*
 * Turns edits of an address into at most one delayed icon request. Each edit raises a generation
 * number, aborts the running reply and restarts the timer; when the timer runs out, fetch sends
 * the request for the host stored last. The finished handler compares its generation with the
 * current one, so an outdated reply emits nothing.
 */
#include "Utilities/URL/FaviconFetcher.h"

#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/URL/URL.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

FaviconFetcher::FaviconFetcher(QUrl service, QObject* parent)
    : QObject(parent)
    , m_service(std::move(service))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleTime);
    connect(&m_settle, &QTimer::timeout, this, &FaviconFetcher::fetch);
    // An empty service turns fetching off: addressEdited then clears the icon and never starts the
    // timer.
    if (!URL::serverAddress(m_service.toString()) || URL::travelsUnencrypted(m_service))
        m_service.clear();
}

FaviconFetcher::~FaviconFetcher()
{
    if (m_reply)
        m_reply->abort();
}

QUrl FaviconFetcher::applicationService()
{
    const auto text = AppInfo::main().stringFrom(QStringLiteral("FaviconServiceURL"));
    return text ? QUrl(*text) : QUrl();
}

void FaviconFetcher::addressEdited(const QString& text)
{
    // Must come before the abort, which can emit finished at once; the handler would otherwise
    // still match and emit an empty icon.
    ++m_generation;
    if (m_reply)
        m_reply->abort();
    const QUrl address(text, QUrl::StrictMode);
    m_host = address.isValid() ? address.host(QUrl::FullyEncoded) : QString();
    if (m_host.isEmpty() || m_service.isEmpty()) {
        m_settle.stop();
        Q_EMIT iconChanged({});
        return;
    }
    // Starting a running timer begins its interval anew, so continued typing keeps postponing the
    // request.
    m_settle.start();
}

void FaviconFetcher::fetch()
{
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QUrl request = m_service;
    QString path = request.path();
    // Avoids a double slash: a service path of "/icons/" gives "/icons/s2/favicons", and "/" gives
    // "/s2/favicons".
    while (path.endsWith(u'/'))
        path.chop(1);
    request.setPath(path + QStringLiteral("/s2/favicons"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("domain"), m_host);
    query.addQueryItem(QStringLiteral("sz"), QStringLiteral("64"));
    request.setQuery(query);
    QNetworkRequest get(request);
    // Redirects are followed, but not from https to http.
    get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = m_network->get(get);
    m_reply = reply;
    const quint64 generation = m_generation;
    connect(reply, &QNetworkReply::readyRead, this, [reply] {
        // An icon is small; anything larger is not read on.
        if (reply->bytesAvailable() > maxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        reply->deleteLater();
        if (generation != m_generation)
            return;
        QImage icon;
        // An aborted reply, including one stopped for its size, has an error, so the image stays
        // null and no icon is shown.
        if (reply->error() == QNetworkReply::NoError)
            icon.loadFromData(reply->read(maxBytes));
        Q_EMIT iconChanged(icon);
    });
}
