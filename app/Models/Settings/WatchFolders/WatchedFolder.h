#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace WatchFolders {

// One folder the user chose to watch. Entries are found by `id`; two entries
// are equal only when every field is.
struct WatchedFolder {
    QUuid id;
    // The folder's address as the user chose it.
    QUrl url;
    // The folder's canonical path when it was added (see Files::bookmarkData).
    QByteArray bookmark;
    bool isActive = true;
    // The last failure of a file of this folder.
    std::optional<QString> lastError;
    QDateTime dateAdded;

    friend bool operator==(const WatchedFolder&, const WatchedFolder&) = default;

    // A new active entry for `url`, added now.
    static WatchedFolder make(const QUrl& url, const QByteArray& bookmark);

    // One object of the stored list: "id", "url", "bookmark" (Base64),
    // "isActive", "lastError" only when there is one, and "dateAdded" in
    // seconds from 2001-01-01 UTC.
    QJsonObject toJson() const;
    // "url", "bookmark" and "isActive" are required; a missing or null "id"
    // reads as a new random id and a missing "dateAdded" as now. Unknown keys
    // are ignored. Nothing, with `error` set, for anything else.
    static std::optional<WatchedFolder> fromJson(const QJsonObject& object, QString* error);

    static QByteArray encode(const QList<WatchedFolder>& folders);
    // One unreadable object makes the whole list unreadable.
    static std::optional<QList<WatchedFolder>> decode(const QByteArray& data, QString* error = nullptr);

    // The folder's path while something exists there; `needsUpdate` when
    // the path is no longer canonical (a folder on the way became a link).
    struct Resolved {
        QUrl url;
        bool needsUpdate = false;
    };
    std::optional<Resolved> resolveBookmark() const;

    // The path the bookmark names: nothing unless it is absolute.
    std::optional<QString> bookmarkedPath() const;
};

} // namespace WatchFolders

Q_DECLARE_METATYPE(WatchFolders::WatchedFolder)
