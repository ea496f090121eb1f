#pragma once

#include "Karvex/Capabilities.h"
#include "Karvex/Environment.h"
#include "Karvex/Model.h"
#include "Karvex/Provider.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <map>
#include <utility>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace Karvex {

// Which models each provider offers and what each needs of a request: the
// built-in lists of the providers that have one, or the provider's own list,
// kept a day when it was asked without a base address; a server's list at
// its address is kept while the application runs, until `serverModels` asks
// it again. Safe to call from any
// thread; a call that fetches blocks its caller (so call off the main
// thread), and two calls may fetch the same list at once, the later one
// kept.
class ModelsRegistry {
public:
    // A fetched list is used for this long.
    static constexpr qint64 cacheExpirationSeconds = 86400;

    explicit ModelsRegistry(Environment environment);

    // The provider's models; empty when it has no key, no base address
    // (local servers) or its list could not be fetched. Never throws. A
    // cloud provider is always asked at its own host, whatever `baseURL`.
    // With `key` a cloud list is fetched with that key instead of the stored
    // one, and neither read from nor kept in the day's cache, so a key the
    // user has not saved yet leaves nothing behind.
    QList<Model> knownModels(Provider provider, const std::optional<QUrl>& baseURL = std::nullopt,
        std::stop_token stop = {}, const std::optional<QString>& key = std::nullopt);

    // The models a server on the user's machine (a local provider) at
    // `baseURL` offers, asked afresh and kept for `knownModels` (the user's
    // refresh); throws Karvex::Error saying why there
    // is no list (the server cannot be reached, stopped answering, refused,
    // failed, or answered something else), and Core::CancelledError when
    // stopped. An empty list is the server's answer, not a failure.
    QList<Model> serverModels(Provider provider, const QUrl& baseURL, std::stop_token stop = {});

    // The provider's own entry for `modelId`, whether or not it is worth
    // offering, from its whole list (fetched with the stored key, kept a
    // day). Nothing without a key, when the list cannot be fetched, for a
    // local provider, and when the provider does not list it.
    std::optional<Model> listedModel(Provider provider, const QString& modelId, std::stop_token stop = {});

    // Where the registry's requests go and which keys it reads.
    const Environment& environment() const { return m_environment; }

    // The provider's record, the model's window in place of its own.
    Capabilities capabilities(const Model& model) const;

    // The display name of a built-in model (fetched lists are not looked at).
    static std::optional<QString> cachedDisplayName(Provider provider, const QString& modelId);
    // Empty for a provider without one.
    static const QList<Model>& builtInModels(Provider provider);

    // The process's registry, over the production environment until one is
    // put in place.
    static std::shared_ptr<ModelsRegistry> shared();
    // Puts `registry` in place of the shared one and answers the previous one.
    static std::shared_ptr<ModelsRegistry> replaceShared(std::shared_ptr<ModelsRegistry> registry);

private:
    struct CachedModels {
        QList<Model> models;
        QDateTime fetchedAt;
    };
    using Cache = std::map<Provider, CachedModels>;

    std::optional<QList<Model>> cached(const Cache& cache, Provider provider) const;
    void store(Cache& cache, Provider provider, QList<Model> models);
    // Nothing when there is no key or base address, or the fetch failed
    // (which is logged).
    std::optional<QList<Model>> fetch(Provider provider, const std::optional<QUrl>& baseURL, bool everything,
        std::stop_token stop, const std::optional<QString>& key = std::nullopt) const;

    std::optional<QList<Model>> serverList(Provider provider, const QUrl& baseURL) const;
    void keepServerList(Provider provider, const QUrl& baseURL, QList<Model> models);

    Environment m_environment;
    mutable std::mutex m_mutex;
    // Each server's list by provider and address.
    std::map<std::pair<Provider, QString>, QList<Model>> m_serverLists;
    Cache m_lists;
    // Whole lists, kept apart from the filtered ones they would otherwise
    // replace.
    Cache m_wholeLists;
};

} // namespace Karvex
