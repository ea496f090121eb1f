#pragma once

#include "Karvex/Provider.h"
#include "Karvex/SecretStore.h"

#include "Core/SerialExecutor.h"

#include <QString>

#include <memory>
#include <optional>

namespace Karvex {

// The keys users enter for cloud language-model providers, one item per
// provider in the desktop's key store. The only code that reads or writes
// them; keys are never logged.
//
// The application installs one `Keys` over its key store at start-up; the
// static calls go to it. Store calls run on the object's own executor, one at
// a time, and the caller waits for them, so call from a worker rather than
// the main thread. Local providers have no key: reading gives nothing, and
// writing and removing leave the store alone.
class Keys {
public:
    explicit Keys(std::shared_ptr<SecretStore> store);

    // The item's text; nothing when there is none or the store cannot be
    // used. An empty stored key reads as the empty string.
    std::optional<QString> read(Provider provider) const;
    // Whether the key was stored. Nothing is ever kept anywhere else.
    bool write(const QString& key, Provider provider);
    // A missing item or a failing store is silent.
    void erase(Provider provider);

    // Through the installed object; before one is installed, reads give
    // nothing and writes fail.
    static std::optional<QString> get(Provider provider);
    static bool put(const QString& key, Provider provider);
    static void remove(Provider provider);

    // The account of a provider's item, such as "llm.gemini.apiKey" for
    // `google`; empty for the local providers.
    static QString account(Provider provider);
    // The service the items live in: the application's bundle identifier,
    // "Karvex" when it has none.
    static QString serviceName(const std::optional<QString>& bundleIdentifier);

    // Puts `keys` behind the static calls and answers the previous object.
    static std::shared_ptr<Keys> install(std::shared_ptr<Keys> keys);

private:
    std::shared_ptr<SecretStore> m_store;
    mutable Core::SerialExecutor m_executor{QStringLiteral("Karvex.Keys")};
};

} // namespace Karvex
