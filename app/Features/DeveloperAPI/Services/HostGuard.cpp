/*
 * Tests three header values of a request: whether Host names this machine with the server's port,
 * whether Origin is a loopback address, and whether Authorization carries the token. The functions
 * keep no state, so they can be called in any order.
 */
#include "Features/DeveloperAPI/Services/HostGuard.h"

#include <QByteArray>

namespace DeveloperAPI::HostGuard {

namespace {

bool isPort(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

bool isLocalName(QByteArrayView name)
{
    const QByteArray text = name.toByteArray();
    return text == QByteArrayLiteral("127.0.0.1") || text.toLower() == QByteArrayLiteral("localhost");
}

} // namespace

bool allowsHost(QByteArrayView host, quint16 port)
{
    const QByteArray text = host.toByteArray();
    const qsizetype colon = text.lastIndexOf(':');
    // The port is mandatory and compared as text: for port 52778, "localhost:52778" passes, but
    // "localhost" and "localhost:052778" do not.
    if (colon < 0 || text.mid(colon + 1) != QByteArray::number(port))
        return false;
    return isLocalName(QByteArrayView(text).first(colon));
}

bool isLoopbackOrigin(QByteArrayView origin)
{
    QByteArrayView rest;
    if (origin.startsWith("http://"))
        rest = origin.sliced(7);
    else if (origin.startsWith("https://"))
        rest = origin.sliced(8);
    else
        return false;
    QByteArrayView name = rest;
    QByteArrayView port;
    // Handled apart because an IPv6 address contains colons itself, so the last colon need not
    // start a port. "[::1]:3000" splits into "[::1]" and "3000".
    if (rest.startsWith('[')) {
        const qsizetype close = rest.indexOf(']');
        if (close < 0)
            return false;
        name = rest.first(close + 1);
        const QByteArrayView after = rest.sliced(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(':'))
                return false;
            port = after.sliced(1);
            if (!isPort(port))
                return false;
        }
        return name.toByteArray() == QByteArrayLiteral("[::1]");
    }
    const qsizetype colon = rest.lastIndexOf(':');
    if (colon >= 0) {
        name = rest.first(colon);
        if (!isPort(rest.sliced(colon + 1)))
            return false;
    }
    return isLocalName(name);
}

bool isAuthorized(QByteArrayView authorization, QByteArrayView token)
{
    static constexpr QByteArrayView scheme = "Bearer ";
    // An empty token has to be refused first, since "Bearer " with nothing after it would
    // otherwise match it.
    if (token.isEmpty() || !authorization.startsWith(scheme))
        return false;
    const QByteArrayView presented = authorization.sliced(scheme.size());
    // The token's length is no secret (it is always 64 hex digits); its content is compared in full.
    if (presented.size() != token.size())
        return false;
    unsigned char difference = 0;
    // Differences are gathered over all bytes without stopping at the first, so the time taken
    // does not show how many leading digits were right.
    for (qsizetype i = 0; i < token.size(); ++i)
        difference |= static_cast<unsigned char>(presented[i] ^ token[i]);
    return difference == 0;
}

} // namespace DeveloperAPI::HostGuard
