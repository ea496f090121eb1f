#pragma once

#include "Utilities/FileSystem/UTType.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// Temporary files and links, the cache shared with the application's
// companion tools, bookmarks of folders outside the application's own, and
// the open and save panels. Stateless; everything but the panels may run on
// any thread.
namespace Files {

// A bookmark resolved: the item's address and the bookmark to keep from now
// on (nothing when a stale bookmark could not be renewed).
struct ResolvedBookmark {
    QUrl url;
    std::optional<QByteArray> bookmark;
};

// The content types the application opens as input, in this order: audio,
// video, audiovisual content, MKV video, the transcript document package.
QList<UTType> acceptedInputTypes();

// A new symbolic link to an existing file, in the temporary folder, named by a
// new upper-case UUID and the target's extension. Nothing when `target` is no
// existing file or the link cannot be made.
std::optional<QUrl> symlink(const QUrl& target);

// `name` with `ext` inside a new folder (named by a UUID) of the temporary
// folder. The folder exists, the file does not.
QUrl tempFile(const QString& name, const QString& ext);

// `name` in the cache shared with the application's companion tools: the XDG
// cache folder named by the application group ($ORVANTA_HOME/shared/<group>
// when relocated). Nothing when the group is unknown or `name` is not a plain
// file name (it may come from a link, and must not reach outside that
// folder). Nothing is created or tested.
std::optional<QUrl> resolveShared(const QString& name);

// A bookmark is the item's canonical path. It is stale when the path no
// longer is canonical (a folder on the way was replaced by a link, say); the
// renewed bookmark is the current canonical path. Data that names no
// absolute path, or an item that no longer exists, resolves to nothing.
std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& bookmark);

// The bookmark for an existing local item; nothing for anything else.
std::optional<QByteArray> bookmarkData(const QUrl& url);

// A save panel limited to `limitedTo`, pre-filled with `suggestedName`.
// Main thread only; nothing when cancelled.
std::optional<QUrl> saveAFile(const QString& suggestedName, const QList<UTType>& limitedTo);
// The same panel under its own title.
std::optional<QUrl> saveAFile(const QString& suggestedName, const QList<UTType>& limitedTo, const QString& title);

// An open panel for one file of `types`. Main thread only; nothing when
// cancelled.
std::optional<QUrl> pickAFile(const QList<UTType>& types);
std::optional<QUrl> pickAFile();

// The address of the local file at `path`, its bytes as the file system gave
// them. A path that is no UTF-8 keeps its bytes percent-encoded in the
// address, where a QString would lose them; any other path gives the address
// that QUrl::fromLocalFile gives.
QUrl urlOfNativePath(const QByteArray& path);

// The path of a local file address, byte for byte as the file system takes
// it (the reverse of urlOfNativePath); empty for any other address.
QByteArray nativePath(const QUrl& url);

// The longest name, in bytes, that the folder at `folder` (a path as the
// file system takes it) can hold.
qsizetype longestName(const QByteArray& folder);

// True only for a file address naming an existing entry that is no directory.
bool isFile(const QUrl& url);

// True only for a file address naming an existing directory.
bool isDir(const QUrl& url);

} // namespace Files
