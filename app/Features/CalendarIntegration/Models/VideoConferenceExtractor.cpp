/*
 * Searches an event's text for a known conference link. The fields that are present are joined
 * into one text, which is tried against a table of patterns; the first row that matches gives both
 * the link and the service id.
 */
#include "Features/CalendarIntegration/Models/VideoConferenceExtractor.h"

#include "Features/CalendarIntegration/Models/CalendarEvent.h"

#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace CalendarIntegration {

namespace {

struct ConferenceService {
    const char* id;
    QRegularExpression pattern;
};

QRegularExpression link(const char* shape)
{
    // Every shape starts at the scheme, so a host is only ever matched from
    // its first label: "zoom.us.evil.com" is not a Zoom host.
    return QRegularExpression(
        QStringLiteral("https?://") + QString::fromLatin1(shape), QRegularExpression::CaseInsensitiveOption);
}

// Built on the first call and shared from then on. The order of the rows is the order of
// preference.
const std::array<ConferenceService, 5>& services()
{
    static const std::array<ConferenceService, 5> table {{
        {"zoom",
            link(R"((?:[a-z0-9-]+\.)?zoom\.(?:us|com)/(?:j/[0-9]+|my/[a-z0-9._-]+|s/[0-9]+)(?:\?\S+)?)")},
        {"googlemeet",
            link(R"(meet\.google\.com/(?:lookup/[a-z0-9-]+|[a-z]{3}-[a-z]{4}-[a-z]{3}(?:-[a-z]{3})?)(?:\?\S+)?)")},
        {"discord", link(R"((?:www\.)?discord\.(?:gg|com)/(?:invite/)?[a-z0-9-]+(?:\?\S+)?)")},
        {"webex", link(R"([a-z0-9-]+\.webex\.com/(?:meet/[a-z0-9.-]+|join/[a-z0-9.-]+|[a-z0-9-]+/\S+))")},
        {"msteams", link(R"((?:www\.)?teams\.microsoft\.com/\S+)")},
    }};
    return table;
}

} // namespace

VideoConferenceExtractor::Result VideoConferenceExtractor::extractMeetingInfo(const CalendarEvent& event)
{
    // Field order only decides between links of the same service: with a Google Meet link in the
    // notes and a Zoom link in the location, Zoom is returned.
    QStringList fields;
    for (const std::optional<QString>* field : {&event.notes, &event.url, &event.location}) {
        if (*field)
            fields.append(**field);
    }
    if (fields.isEmpty())
        return {};
    // The space keeps a link that ends one field from running into the next, as the patterns' \S+
    // stops there.
    return extractMeetingInfo(fields.join(u' '));
}

VideoConferenceExtractor::Result VideoConferenceExtractor::extractMeetingInfo(const QString& text)
{
    for (const ConferenceService& service : services()) {
        if (!service.pattern.isValid())
            continue;
        const QRegularExpressionMatch match = service.pattern.match(text);
        if (match.hasMatch())
            return {match.captured(0), QString::fromLatin1(service.id)};
    }
    // Link and service are both left absent, as Meeting expects.
    return {};
}

} // namespace CalendarIntegration
