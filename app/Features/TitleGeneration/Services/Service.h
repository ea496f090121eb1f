#pragma once

#include <QString>

#include <memory>

class Settings;

namespace Store {
class JobStore;
}

namespace TitleGeneration {

// Makes a title for a stored job from its transcript with the configured
// language model.
class Service {
public:
    virtual ~Service() = default;

    // The shared service, made on first use.
    static Service& shared();
    // Puts `replacement` in place of the shared service and hands back the
    // previous one. For tests.
    static std::unique_ptr<Service> replaceShared(std::unique_ptr<Service> replacement);
    // Whether a service that can make titles is in place; until one is, the
    // shared one only says that no language model is configured.
    static bool isInstalled();

    // The new title. Throws `Core::Error` saying why when the transcript is
    // empty or no language model is configured. Worker thread; blocks while
    // the model answers.
    virtual QString generateTitle(
        const QString& jobId, const std::shared_ptr<Store::JobStore>& store, const ::Settings& settings)
        = 0;
};

} // namespace TitleGeneration
