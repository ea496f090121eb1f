#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// What a second start of the application hands to the running one: the
// files and "orvanta:" links it was given, nothing else. An empty list asks
// the running one to show its main window.
namespace HandOver {

// The most a message may hold; anything longer is refused unread.
inline constexpr qsizetype maxMessageSize = 64 * 1024;
inline constexpr qsizetype maxAddresses = 256;

// Whether the running instance may act on `url`: an absolute local file
// address, or an "orvanta:" link.
bool isAcceptable(const QUrl& url);

// The command-line arguments as addresses: paths (made absolute against
// `workingDirectory`), file addresses and "orvanta:" links. Anything else is
// left out and named in `refused`.
QList<QUrl> addressesFromArguments(
    const QStringList& arguments, const QString& workingDirectory, QStringList* refused = nullptr);

QByteArray encode(const QList<QUrl>& addresses);
// Nothing when the message is not one this application wrote or holds an
// address it may not act on: the whole message is then refused.
std::optional<QList<QUrl>> decode(const QByteArray& message);

} // namespace HandOver
