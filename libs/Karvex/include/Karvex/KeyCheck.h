#pragma once

#include "Karvex/Environment.h"
#include "Karvex/Provider.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stop_token>

namespace Karvex {

// The one cheap authenticated request that tells whether a cloud provider
// accepts a key: the provider's model list (Hugging Face: its account page).
struct KeyCheckRequest {
    static constexpr std::chrono::milliseconds timeout{15000};

    QUrl url;
    QByteArray method = "GET";
    // Sent in this order.
    QList<QPair<QByteArray, QByteArray>> headers;
};

// The request for `provider` at its host in `endpoints`. Throws Karvex::Error
// (`transport`, "unsupported URL") for a local provider, which has no key.
KeyCheckRequest buildCloudTestRequest(const Endpoints& endpoints, Provider provider, const QString& apiKey);

// Sends the check through the environment's transport and answers the
// status; the body is not read and redirects are not followed. Blocks the
// calling worker. Throws what the transport throws when no answer came
// (Core::CancelledError once `stop` is requested).
int checkKey(const Environment& environment, Provider provider, const QString& apiKey, std::stop_token stop = {});

} // namespace Karvex
