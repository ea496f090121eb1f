#pragma once

#include "Karvex/LLMConfigurable.h"
#include "Karvex/Provider.h"

#include <QDateTime>
#include <QJsonObject>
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

    // A new configuration: a fresh random id, made now.
    static ModelConfiguration make(
        Karvex::Provider provider, QString modelId, QString displayName, std::optional<QUrl> baseURL = std::nullopt);

    // The name menus and labels show: the display name, or the model id
    // when it has none.
    QString shownName() const { return displayName.isEmpty() ? modelId : displayName; }

    // The stored form: "id" upper-case, "provider" as its raw value,
    // "modelId", "displayName", "baseURL" only when there is an address, and
    // "dateCreated" in seconds from 2001-01-01 UTC.
    QJsonObject toJson() const;
    // None, with the reason in `error`, for an element that lacks a key,
    // names no provider, or holds an id, address or date that does not read.
    static std::optional<ModelConfiguration> fromJson(const QJsonObject& object, QString* error = nullptr);

    friend bool operator==(const ModelConfiguration&, const ModelConfiguration&) = default;
};

static_assert(Karvex::LLMConfigurable<ModelConfiguration>);

} // namespace Summarization
