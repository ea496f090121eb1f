#pragma once

#include "Features/DeveloperAPI/Services/RequestHead.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <string>

namespace DeveloperApiTesting {

// Reads `wire`, bytes as a client sends them, up to the first empty line, as the server reads a request head,
// and says what is wrong with what the parser made of it: nothing when it refused the head, or took it with
// everything the server relies on. The fuzz target and the corpus tests share it.
inline std::optional<std::string> requestHeadFault(QByteArrayView wire)
{
    using DeveloperAPI::RequestHead;
    const qsizetype end = wire.indexOf(QByteArrayView("\r\n\r\n"));
    const QByteArrayView head = end < 0 ? wire : wire.first(end);
    const std::optional<RequestHead> taken = RequestHead::parse(head);
    if (taken.has_value() != RequestHead::parse(head).has_value())
        return "the same head read twice gives two readings";
    if (!taken)
        return std::nullopt;
    if (taken->method.isEmpty() || taken->method.contains(' '))
        return "a request line without a method was taken";
    if (!taken->target.startsWith('/') || taken->target.contains(' '))
        return "a target that is no path was taken";
    if (taken->bodyLength < 0)
        return "a negative body length was taken";
    const QList<QByteArray> lines = head.toByteArray().split('\n');
    if (taken->hostCount > lines.size() - 1)
        return "more Host fields than lines";
    int authorizations = 0;
    int lengths = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        if (line.startsWith(' ') || line.startsWith('\t'))
            return "a folded line was taken";
        const QByteArray name = line.left(line.indexOf(':')).trimmed().toLower();
        authorizations += name == "authorization";
        lengths += name == "content-length";
        if (name == "transfer-encoding")
            return "a body in pieces was taken";
    }
    if (authorizations > 1 || lengths > 1)
        return "two Authorization or Content-Length fields were taken";
    return std::nullopt;
}

} // namespace DeveloperApiTesting
