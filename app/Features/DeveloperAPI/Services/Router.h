#pragma once

#include <QString>
#include <QStringView>


namespace DeveloperAPI {

// What the local server answers a request with. The first nine are the routes of the interface, in the
// order they are tried; `preflight` exists only while cross-origin headers are on; `notFound` is the JSON 404
// of every path no route takes; `methodNotAllowed` the JSON 405 of a path a route takes with another method.
enum class Route {
    status,
    voiceModels,
    activeVoiceModel,
    intelligenceModels,
    activeIntelligenceModel,
    transcriptions,
    recentTranscription,
    transcription,
    transcriptionSummary,
    preflight,
    notFound,
    methodNotAllowed,
};

struct RouteMatch {
    Route route;
    // The ":id" piece of the two routes that have one, as the client sent it (not decoded).
    QString id;
    // The pattern of the route that took the path, for what is reported about the request.
    QString pattern;
    // For `methodNotAllowed`: the methods the path's routes take, as an Allow header lists them.
    QByteArray allow;
};

// Which route answers a request. The path is split at "/" and empty pieces are dropped, so doubled and
// trailing slashes make no difference; literal pieces match without regard to letter case; ":id" matches any
// one piece; a trailing "*" matches one or more further pieces, "*" alone every path; the query takes no
// part. Pure: the server, the tests and the settings page's table share it.
namespace Router {

inline const QString basePath = QStringLiteral("/api/v1");

// Every request has an answer: a route that takes its method and path (a HEAD is taken by the route of its
// GET); else `methodNotAllowed` when one of the nine routes takes the path (OPTIONS while cross-origin headers
// are off, POST, "get"); else `notFound`.
RouteMatch match(QStringView method, QStringView path, bool corsEnabled);

// The request target without its query.
QStringView pathOf(QStringView target);

// The route's path pattern as registered, "/api/v1/transcriptions/:id" for example, so what is reported
// about a request never carries a job id.
QString pattern(Route route);

} // namespace Router

} // namespace DeveloperAPI
