#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// Loads the icon of the site an address points to from an icon service
// ("<service>/s2/favicons?domain=<host>&sz=64"). The service is the
// application's information entry "FaviconServiceURL"; without one no
// request is made. Only https goes out (http only to this machine). A
// request starts 400 ms after the last edit, replaces the one before, and
// only the newest may set the icon; at most 64 KiB is read. Main thread.
class FaviconFetcher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds settleTime{400};
    static constexpr qint64 maxBytes = 64 * 1024;

    explicit FaviconFetcher(QUrl service, QObject* parent = nullptr);
    ~FaviconFetcher() override;

    // The application's icon service; empty when none is configured.
    static QUrl applicationService();

    // The field's text changed: the icon is cleared at once when the text
    // has no usable host, else fetched once the edits settle.
    void addressEdited(const QString& text);

Q_SIGNALS:
    // The icon to show; a null image shows none.
    void iconChanged(const QImage& icon);

private:
    void fetch();

    QUrl m_service;
    QString m_host;
    QTimer m_settle;
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    quint64 m_generation = 0;
};
