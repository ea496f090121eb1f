#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace DeveloperAPI {

// One request head as it came off the wire, the fields the local server reads of it. The body, which no route
// reads, is only measured.
struct RequestHead {
    QByteArray method;
    QByteArray target;
    QByteArray host;
    QByteArray authorization;
    QByteArray origin;
    int hostCount = 0;
    bool keepAlive = true;
    qint64 bodyLength = 0;

    // The head `head` holds: the request line and the header lines, without the empty line that ends them.
    // Nothing when it is no HTTP/1.x request this server reads, which the server answers 400: a request line
    // that is not three pieces, a target that is not a path, a line without a field name, a field folded onto
    // the next line (a server in front may have read it as a field of its own), two Authorization or
    // Content-Length fields (which one counts is left open), a length that is not a number, or a body sent in
    // pieces. Pure: the server, the tests and the fuzzing share it.
    static std::optional<RequestHead> parse(QByteArrayView head);
};

} // namespace DeveloperAPI
