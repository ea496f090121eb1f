#include "Features/DeveloperAPI/Services/Router.h"

#include <QList>

#include <array>

namespace DeveloperAPI::Router {

namespace {

struct Entry {
    QStringView method;
    Route route;
    QStringView pattern;
};

constexpr std::array<Entry, 11> table{{
    {u"GET", Route::status, u"/api/v1/status"},
    {u"GET", Route::voiceModels, u"/api/v1/voice-models"},
    {u"GET", Route::activeVoiceModel, u"/api/v1/voice-models/active"},
    {u"GET", Route::intelligenceModels, u"/api/v1/intelligence-models"},
    {u"GET", Route::activeIntelligenceModel, u"/api/v1/intelligence-models/active"},
    {u"GET", Route::transcriptions, u"/api/v1/transcriptions"},
    {u"GET", Route::recentTranscription, u"/api/v1/transcriptions/recent"},
    {u"GET", Route::transcription, u"/api/v1/transcriptions/:id"},
    {u"GET", Route::transcriptionSummary, u"/api/v1/transcriptions/:id/summary"},
    {u"OPTIONS", Route::preflight, u"/api/v1/*"},
    {u"GET", Route::notFound, u"*"},
}};

QList<QStringView> piecesOf(QStringView path)
{
    QList<QStringView> pieces;
    for (QStringView piece : path.split(u'/')) {
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    return pieces;
}

bool matches(const QList<QStringView>& pattern, const QList<QStringView>& pieces, QString* id)
{
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QStringView want = pattern.at(i);
        // The wildcard closes a pattern: alone it takes every path, after a prefix one or more pieces.
        if (want == u"*")
            return pattern.size() == 1 || pieces.size() > i;
        if (i >= pieces.size())
            return false;
        if (want == u":id")
            *id = pieces.at(i).toString();
        else if (want.compare(pieces.at(i), Qt::CaseInsensitive) != 0)
            return false;
    }
    return pieces.size() == pattern.size();
}

} // namespace

QStringView pathOf(QStringView target)
{
    const qsizetype query = target.indexOf(u'?');
    return query < 0 ? target : target.first(query);
}

RouteMatch match(QStringView method, QStringView path, bool corsEnabled)
{
    const QList<QStringView> pieces = piecesOf(pathOf(path));
    // A HEAD is answered as the GET of its path, without the body.
    const bool head = method == u"HEAD";
    // The first route of the path that takes another method, and the methods of them all.
    const Entry* other = nullptr;
    QList<QStringView> allowed;
    for (const Entry& entry : table) {
        if (entry.route == Route::preflight && !corsEnabled)
            continue;
        QString id;
        if (!matches(piecesOf(entry.pattern), pieces, &id))
            continue;
        if (entry.method == method || (head && entry.method == u"GET"))
            return RouteMatch{entry.route, id, entry.pattern.toString(), {}};
        // The catch-all takes every path, so it says nothing of this one's routes.
        if (entry.route == Route::notFound)
            continue;
        if (!other && entry.route != Route::preflight)
            other = &entry;
        if (!allowed.contains(entry.method))
            allowed.append(entry.method);
        if (entry.method == u"GET" && !allowed.contains(u"HEAD"))
            allowed.append(u"HEAD");
    }
    if (!other)
        return RouteMatch{Route::notFound, {}, pattern(Route::notFound), {}};
    QByteArray allow;
    for (QStringView name : std::as_const(allowed))
        allow += (allow.isEmpty() ? "" : ", ") + name.toLatin1();
    return RouteMatch{Route::methodNotAllowed, {}, other->pattern.toString(), allow};
}

QString pattern(Route route)
{
    for (const Entry& entry : table) {
        if (entry.route == route)
            return entry.pattern.toString();
    }
    return {};
}

} // namespace DeveloperAPI::Router
