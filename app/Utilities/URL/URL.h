#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Checks on addresses that several parts share before they touch a file.
namespace URL {

// `url` itself when it is a file address naming an existing file or folder;
// nothing otherwise, with the reason logged under "orvanta.URL".
std::optional<QUrl> validFileUrl(const QUrl& url);

// The symbol name for the address's media kind: "play.rectangle" for video
// and movie files, "waveform" for anything else (audio, other types, no
// extension, an unknown extension).
QString mediaTypeIcon(const QUrl& url);

// The last component of the address's path, a trailing separator or not
// ("/a/b/" gives "b").
QString lastPathComponent(const QUrl& url);

// The extension of the address's last path component: the text after its
// last dot, empty when there is none or the name only starts with a dot.
QString pathExtension(const QUrl& url);

// This machine by name or loopback number: "localhost" (any letter case),
// "127.0.0.1" or "::1".
bool isLoopbackHost(const QString& host);

// The address of a server the user typed: http or https with a host, blanks
// at either end ignored; nothing for anything else.
std::optional<QUrl> serverAddress(const QString& text);

// Whether what is sent to `url` crosses the network unencrypted: plain http
// to a host other than this machine.
bool travelsUnencrypted(const QUrl& url);

} // namespace URL
