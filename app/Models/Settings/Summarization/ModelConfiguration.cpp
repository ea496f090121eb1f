/*
 * Makes language-model configurations and converts them to and from their stored JSON objects.
 * Reading is all or nothing: the fields are checked one after another, and the first bad one ends
 * the attempt with a reason for the caller to log. Writing has no failure path, so an unusable
 * date gets a substitute.
 */
#include "Models/Settings/Summarization/ModelConfiguration.h"

#include "Models/Settings/JsonList.h"
#include "Utilities/PropertyList/Dates.h"

namespace Summarization {

ModelConfiguration ModelConfiguration::make(
    Karvex::Provider provider, QString modelId, QString displayName, std::optional<QUrl> baseURL)
{
    // The values are matched to the struct's fields by position, so reordering the fields means
    // reordering this list.
    return ModelConfiguration{QUuid::createUuid(), provider, std::move(modelId), std::move(displayName),
        std::move(baseURL), QDateTime::currentDateTimeUtc()};
}

QJsonObject ModelConfiguration::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), JsonList::idText(id));
    object.insert(QStringLiteral("provider"), Karvex::toJson(provider));
    object.insert(QStringLiteral("modelId"), modelId);
    object.insert(QStringLiteral("displayName"), displayName);
    // The key is left out when there is no address. The encoded form, with a space as `%20` for
    // example, suits the strict parsing in `fromJson`.
    if (baseURL)
        object.insert(QStringLiteral("baseURL"), baseURL->toString(QUrl::FullyEncoded));
    // A date no reader could take back is stored as the reference date
    // rather than spoiling the element.
    object.insert(QStringLiteral("dateCreated"), PropertyList::secondsFromReferenceDate(dateCreated).value_or(0.0));
    return object;
}

// `error` is written only on failure and may be null, so a text the caller put there beforehand
// survives a success.
std::optional<ModelConfiguration> ModelConfiguration::fromJson(const QJsonObject& object, QString* error)
{
    auto fail = [error](const QString& reason) -> std::optional<ModelConfiguration> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    ModelConfiguration configuration;
    const std::optional<QUuid> id = JsonList::parseId(object.value(QStringLiteral("id")));
    if (!id)
        return fail(QStringLiteral("\"id\" is no identifier"));
    configuration.id = *id;
    const std::optional<Karvex::Provider> provider = Karvex::providerFromJson(object.value(QStringLiteral("provider")));
    if (!provider)
        return fail(QStringLiteral("\"provider\" names no known provider"));
    configuration.provider = *provider;
    const QJsonValue modelId = object.value(QStringLiteral("modelId"));
    const QJsonValue displayName = object.value(QStringLiteral("displayName"));
    // Only the type is tested. An empty display name passes, and `shownName` then falls back to
    // the model id.
    if (!modelId.isString() || !displayName.isString())
        return fail(QStringLiteral("\"modelId\" or \"displayName\" is missing"));
    configuration.modelId = modelId.toString();
    configuration.displayName = displayName.toString();
    const QJsonValue base = object.value(QStringLiteral("baseURL"));
    // A string must be a valid, non-empty address; a missing or null value means no address; any
    // other type, such as a number, spoils the element.
    if (base.isString()) {
        const QUrl url(base.toString(), QUrl::StrictMode);
        if (base.toString().isEmpty() || !url.isValid())
            return fail(QStringLiteral("\"baseURL\" is no address"));
        configuration.baseURL = url;
    } else if (!base.isUndefined() && !base.isNull()) {
        return fail(QStringLiteral("\"baseURL\" is no address"));
    }
    // The number counts seconds from 2001-01-01 UTC, so 86400 is the start of 2 January 2001. The
    // 0.0 that `toJson` substitutes reads as the reference date itself.
    const QJsonValue created = object.value(QStringLiteral("dateCreated"));
    const std::optional<QDateTime> date
        = created.isDouble() ? PropertyList::dateFromReferenceSeconds(created.toDouble()) : std::nullopt;
    if (!date)
        return fail(QStringLiteral("\"dateCreated\" is no date"));
    configuration.dateCreated = *date;
    return configuration;
}

} // namespace Summarization
