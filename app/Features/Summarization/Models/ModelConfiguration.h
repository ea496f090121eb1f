#pragma once

#include "Karvex/LLMConfigurable.h"
#include "Karvex/Provider.h"

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace Summarization {

// One language model the user configured: which provider serves it, the
// model's identifier there, the name the user gave it, and the server address
// where the provider needs one. Requests to it are built with
// `Karvex::Config::from`.
struct ModelConfiguration {
    QUuid id;
    Karvex::Provider provider = Karvex::Provider::openAI;
    QString modelId;
    QString displayName;
    std::optional<QUrl> baseURL;
    QDateTime dateCreated;

    friend bool operator==(const ModelConfiguration&, const ModelConfiguration&) = default;
};

static_assert(Karvex::LLMConfigurable<ModelConfiguration>);

} // namespace Summarization
