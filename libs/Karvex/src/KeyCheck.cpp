#include "Karvex/KeyCheck.h"

#include "Karvex/Error.h"

#include "NetworkAdapters.h"
#include "Transport/HTTPClient.h"

namespace Karvex {

KeyCheckRequest buildCloudTestRequest(const Endpoints& endpoints, Provider provider, const QString& apiKey)
{
    // The model list answers any accepted key; Hugging Face has none, so its
    // account page is asked.
    std::optional<NetworkAdapters::CloudListHead> head = provider == Provider::huggingFace
        ? std::optional(NetworkAdapters::CloudListHead{
            QStringLiteral("/api/whoami-v2"), {{"Authorization", "Bearer " + apiKey.toUtf8()}}})
        : NetworkAdapters::cloudListHead(provider, apiKey);
    const std::optional<QUrl> url = head ? endpoints.url(provider, head->path) : std::nullopt;
    if (!url)
        throw Error(Error::Case::transport, QStringLiteral("unsupported URL"));
    KeyCheckRequest request;
    request.url = *url;
    request.headers = std::move(head->headers);
    request.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return request;
}

int checkKey(const Environment& environment, Provider provider, const QString& apiKey, std::stop_token stop)
{
    const KeyCheckRequest check = buildCloudTestRequest(environment.endpoints, provider, apiKey);
    HTTPRequest request;
    request.url = check.url;
    request.method = check.method;
    request.headers = check.headers;
    request.transferTimeout = KeyCheckRequest::timeout;
    HTTPTransport::Bytes answer = environment.transport->bytes(request, stop);
    // Only the status counts; a model list can be long.
    answer.body.cancel();
    return answer.response.status;
}

} // namespace Karvex
