#include "Features/DeveloperAPI/Services/RequestHead.h"

#include <QList>

#include <utility>

namespace DeveloperAPI {

std::optional<RequestHead> RequestHead::parse(QByteArrayView head)
{
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return std::nullopt;
    RequestHead request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    if (!request.target.startsWith('/'))
        return std::nullopt;
    request.keepAlive = requestLine[2] != "HTTP/1.0";
    bool hasAuthorization = false;
    bool hasLength = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        // The obsolete line folding: a line that starts with white space continues the field above.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return std::nullopt;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host") {
            request.host = value;
            ++request.hostCount;
        } else if (name == "authorization") {
            if (std::exchange(hasAuthorization, true))
                return std::nullopt;
            request.authorization = value;
        } else if (name == "origin") {
            request.origin = value;
        } else if (name == "connection") {
            const QByteArray option = value.toLower();
            if (option.contains("close"))
                request.keepAlive = false;
            else if (option.contains("keep-alive"))
                request.keepAlive = true;
        } else if (name == "content-length") {
            if (std::exchange(hasLength, true))
                return std::nullopt;
            bool ok = false;
            request.bodyLength = value.toLongLong(&ok);
            if (!ok || request.bodyLength < 0)
                return std::nullopt;
        } else if (name == "transfer-encoding") {
            // No route reads a body; a streamed one is not worth reading.
            return std::nullopt;
        }
    }
    return request;
}

} // namespace DeveloperAPI
