#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace DeveloperAPI {

// What the local server answers a request with. The first nine are the routes of the interface, in the
// order they are tried; `preflight` exists only while cross-origin headers are on; `notFound` is the JSON 404
// of every other GET.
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
};

struct RouteMatch {
    Route route;
    // The ":id" piece of the two routes that have one, as the client sent it (not decoded).
    QString id;
};

// Which route answers a request. The path is split at "/" and empty pieces are dropped, so doubled and
// trailing slashes make no difference; literal pieces match without regard to letter case; ":id" matches any
// one piece; a trailing "*" matches one or more further pieces, "*" alone every path; the query takes no
// part. Pure: the server, the tests and the settings page's table share it.
namespace Router {

inline const QString basePath = QStringLiteral("/api/v1");

// Nothing when no route takes the request (any method but GET and OPTIONS, or OPTIONS while cross-origin
// headers are off or outside the base path): the server's own empty 404 then.
std::optional<RouteMatch> match(QStringView method, QStringView path, bool corsEnabled);

// The request target without its query.
QStringView pathOf(QStringView target);

// The route's path pattern as registered, "/api/v1/transcriptions/:id" for example, so what is reported
// about a request never carries a job id.
QString pattern(Route route);

} // namespace Router

} // namespace DeveloperAPI
