#include "Features/DeveloperAPI/Services/Response.h"

#include "Features/DeveloperAPI/Utilities/ApiJson.h"

namespace DeveloperAPI {

namespace {

const QByteArray contentType = QByteArrayLiteral("Content-Type");
const QByteArray jsonType = QByteArrayLiteral("application/json; charset=utf-8");

} // namespace

Response Response::json(int statusCode, const QJsonValue& document)
{
    return jsonBytes(statusCode, ApiJson::encode(document));
}

Response Response::jsonBytes(int statusCode, QByteArray body)
{
    return Response{statusCode, {{contentType, jsonType}}, std::move(body)};
}

Response Response::error(int statusCode, const QString& message)
{
    return json(statusCode, ApiJson::errorDocument(message));
}

Response Response::empty(int statusCode)
{
    return Response{statusCode, {}, {}};
}

void Response::setHeader(const QByteArray& name, const QByteArray& value)
{
    headers.removeIf([&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray Response::header(const QByteArray& name) const
{
    for (const auto& [field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

qsizetype Response::headerCount(const QByteArray& name) const
{
    return std::count_if(headers.begin(), headers.end(),
        [&](const auto& field) { return field.first.compare(name, Qt::CaseInsensitive) == 0; });
}

} // namespace DeveloperAPI
