#pragma once

#include <QByteArray>
#include <QByteArrayView>

// What the local server checks before it routes a request. Any page the user visits can make the browser
// talk to a loopback port, through a name that resolves there (DNS rebinding), and any process of any user
// of the machine can connect to it; so the Host must name the loopback address with the server's own port,
// the client must present the installation's token, and cross-origin answers go only to loopback pages.
namespace DeveloperAPI::HostGuard {

// "127.0.0.1:<port>" or "localhost:<port>" (letter case aside); nothing else, no Host at all neither.
bool allowsHost(QByteArrayView host, quint16 port);

// An Origin of a page served from this machine: http or https, "localhost", "127.0.0.1" or "[::1]", any port
// or none, no path.
bool isLoopbackOrigin(QByteArrayView origin);

// Whether `authorization` is "Bearer " followed by `token`. Takes the same time wherever the two differ, so
// the token cannot be guessed piece by piece. An empty token authorizes nobody.
bool isAuthorized(QByteArrayView authorization, QByteArrayView token);

} // namespace DeveloperAPI::HostGuard
