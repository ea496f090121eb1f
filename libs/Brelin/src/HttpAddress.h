#pragma once

#include <QUrl>

namespace Brelin {

// Only an absolute http(s) address with a host is sent anywhere: anything
// else (a file path, a bare word) fails before the network is touched.
inline bool isHttpAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

} // namespace Brelin
