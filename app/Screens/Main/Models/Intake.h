#pragma once

#include "Utilities/Handlers/Handlers.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

class QMimeData;
class Settings;

namespace Model {

class DownloadController;
class Main;

// What the main window takes in: addresses the desktop hands over (files,
// "orvanta://open?id=…" links to stored jobs, "orvanta://open?shared=…"
// names in the shared cache) and dropped or pasted items. Outside input
// throughout: a link's id must name a job folder inside the jobs folder, a
// shared name a regular file inside the shared cache, and a drop an
// existing local file. Main thread.
class Intake : public QObject {
    Q_OBJECT

public:
    Intake(Main& model, Settings& settings, QObject* parent = nullptr);

    // One address from outside.
    void handleUrl(const QUrl& url);
    // The items of one drop: several go to the batch window, one is opened.
    // Answers whether the drop was taken.
    bool handleProviders(const QList<Handlers::ItemProvider>& providers);
    // The clipboard, taken like a drop.
    bool paste(const QMimeData& data);

    // A query value percent-decoded once more; nothing when that does not
    // give UTF-8 text.
    static std::optional<QString> decoded(const QString& value);

    // Where links with a web address ("…?url=…") and dropped or pasted web
    // addresses go; none: they are refused.
    void setDownloads(DownloadController* downloads);

Q_SIGNALS:
    // A job was opened by its link: the history sidebar comes forward.
    void openedById(const QString& id);

private:
    void openById(const QString& id);
    void openAsFile(const QUrl& url);
    // The regular file `name` names inside the shared cache, or nothing.
    static std::optional<QUrl> sharedFile(const QString& name);

    Main& m_model;
    Settings& m_settings;
    QPointer<DownloadController> m_downloads;
};

} // namespace Model
