#pragma once

#include "Karvex/Provider.h"

#include <QUrl>

#include <map>
#include <optional>

namespace Karvex {

// Where each cloud provider's requests go: its own https host, fixed in the
// code. Nothing the user or the system can set changes it, so a key is sent
// nowhere but to its provider; only code that builds the library (tests, with
// their loopback hosts) chooses other hosts.
class Endpoints {
public:
    // The providers' own hosts.
    Endpoints();

    // Every cloud provider at `host` (scheme, host and port).
    static Endpoints allAt(const QUrl& host);

    // Nothing for a local provider: its address is the user's.
    std::optional<QUrl> host(Provider provider) const;
    // `path` (with its leading "/") after the provider's host.
    std::optional<QUrl> url(Provider provider, const QString& path) const;

private:
    std::map<Provider, QUrl> m_hosts;
};

} // namespace Karvex
