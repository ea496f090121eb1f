#pragma once

#include "Karvex/Environment.h"
#include "Karvex/Model.h"
#include "Karvex/Provider.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <optional>
#include <stop_token>

// Asks a provider which models it offers right now. One request, no retry,
// no log line: every failure reaches the caller as a thrown error.
namespace Karvex::NetworkAdapters {

enum class Relevance {
    // Only the entries worth offering for chat.
    filtered,
    // Every entry, to learn whether the provider knows an identifier at all.
    everything,
};

// Whether `provider` can list its models (every cloud provider but Hugging
// Face, and the four local servers).
bool canList(Provider provider);

// The models of `provider` in the order of its answer. A cloud provider is
// asked at its own host with `apiKey`; a local server at `baseURL`, which it
// needs. Throws Karvex::Error (`transport`, with the status) when the answer
// is not 200, NetworkModels::DecodingError when its body is not the list,
// and the transport's own errors unchanged.
QList<Model> fetchAvailableModels(const Environment& environment, Provider provider, const QString& apiKey,
    const std::optional<QUrl>& baseURL, Relevance relevance = Relevance::filtered, std::stop_token stop = {});

// The models a server on the user's machine at `baseURL` offers, for the
// user who is setting it up: throws Karvex::Error saying in words the user
// can act on why there is no list (the server cannot be reached or stopped
// answering, answered a status, with its own message, or answered something
// other than the list), and Core::CancelledError when stopped.
QList<Model> fetchServerModels(
    const Environment& environment, Provider provider, const QUrl& baseURL, std::stop_token stop);

// The path below a cloud provider's host and the key headers of its model
// list; nothing for a provider without such a list.
struct CloudListHead {
    QString path;
    QList<QPair<QByteArray, QByteArray>> headers;
};
std::optional<CloudListHead> cloudListHead(Provider provider, const QString& apiKey);

// Where a local server's list is asked: `relative` below `baseURL`. A base
// ending in "/v1", as the servers' guides write it, loses that ending first.
QUrl localAddress(const QUrl& baseURL, const QString& relative);

} // namespace Karvex::NetworkAdapters
