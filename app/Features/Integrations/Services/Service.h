#pragma once

#include "Store/Files/LinkableJob.h"

#include <QString>

#include <memory>

namespace Integrations {

class Settings;

// Sends finished transcripts to the integrations the user configured;
// failures are handled and reported by the service itself.
class Service {
public:
    virtual ~Service() = default;

    // The shared service, made on first use.
    static Service& shared();
    // Puts `replacement` in place of the shared service and hands back the
    // previous one. For tests.
    static std::unique_ptr<Service> replaceShared(std::unique_ptr<Service> replacement);

    // Worker thread; never fails.
    virtual void sendToAllConfigured(const Store::LinkableJob& job, const QString& title, Settings& settings) = 0;
};

} // namespace Integrations
