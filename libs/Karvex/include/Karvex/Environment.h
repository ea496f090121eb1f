#pragma once

#include "Karvex/AnswerLimits.h"
#include "Karvex/Endpoints.h"
#include "Karvex/Provider.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Karvex {

class HTTPTransport;
class Keys;

// What the library reaches outside itself. The client, the model registry,
// the model-list fetchers and the engines are made from one, so tests give
// them a scripted transport, their own keys, loopback hosts and a clock they
// move by hand.
struct Environment {
    std::shared_ptr<HTTPTransport> transport;
    // None reads the keys installed at start-up.
    std::shared_ptr<Keys> keys;
    Endpoints endpoints;
    std::function<QDateTime()> now;
    // How long a request may go without any data moving.
    std::chrono::milliseconds cloudTimeout = std::chrono::seconds(60);
    // A server on the user's machine answers quickly or not at all.
    std::chrono::milliseconds localTimeout = std::chrono::seconds(5);
    // How large and how long a language-model answer may grow.
    AnswerLimits answerLimits;

    // The application's: the shared HTTP client, the installed keys, the
    // providers' own hosts and the system clock.
    static Environment production();

    std::optional<QString> key(Provider provider) const;
};

} // namespace Karvex
