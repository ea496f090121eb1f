/*
 * Routes a named page message to a callback or to the log. `handle` compares names exactly, and a
 * tapped link is resolved through `SummaryLinks` first, so the callback receives a complete
 * address rather than the page's payload. An action left empty is skipped without a log line.
 */
#include "Features/Summarization/Utilities/SummaryMessageHandler.h"

#include "Features/Summarization/Utilities/SummaryWebViewLog.h"

#include "Features/Summarization/Utilities/SummaryLinks.h"


namespace Summarization {

SummaryMessageHandler::SummaryMessageHandler(Actions actions)
    : m_actions(std::move(actions))
{
}

void SummaryMessageHandler::handle(const QString& name, const QJsonValue& payload) const
{
    if (name == u"summaryReady") {
        if (m_actions.pageReady)
            m_actions.pageReady();
    } else if (name == u"summaryLog") {
        const QString line = payload.isString()
            ? payload.toString()
            : QStringLiteral("Non-string payload: \n") + SummaryLinks::describe(payload);
        // The cut covers the prefix too: its 21 characters leave 179 for a payload that is not a
        // string.
        qCDebug(lcSummaryWebView).noquote() << line.left(maxLogLength);
    } else if (name == u"summaryLinkTapped") {
        if (const std::optional<QUrl> url = SummaryLinks::resolveExternalUrl(payload)) {
            if (m_actions.openExternally)
                m_actions.openExternally(*url);
        } else {
            qCCritical(lcSummaryWebView).noquote()
                << "SummaryWebView.Coordinator - link message missing or invalid URL payload:"
                << SummaryLinks::describe(payload).left(maxLogLength);
        }
    }
}

} // namespace Summarization
