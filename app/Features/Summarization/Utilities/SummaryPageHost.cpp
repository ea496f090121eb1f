/*
 * Receives the page's calls and passes them on. The three message methods share `dispatch`, which
 * forwards each under its own name to the handler, while `renderMarkdown` goes straight to
 * `MarkdownHtml` and returns the blocks to the caller.
 */
#include "Features/Summarization/Utilities/SummaryPageHost.h"

#include "Features/Summarization/Utilities/MarkdownHtml.h"

namespace Summarization {

SummaryPageHost::SummaryPageHost(SummaryMessageHandler handler, PageCheck isBundledPage, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_isBundledPage(std::move(isBundledPage))
{
}

void SummaryPageHost::summaryReady(const QJsonValue& payload)
{
    dispatch(QStringLiteral("summaryReady"), payload);
}

void SummaryPageHost::summaryLog(const QJsonValue& payload)
{
    dispatch(QStringLiteral("summaryLog"), payload);
}

void SummaryPageHost::summaryLinkTapped(const QJsonValue& payload)
{
    dispatch(QStringLiteral("summaryLinkTapped"), payload);
}

QStringList SummaryPageHost::renderMarkdown(const QString& text) const
{
    return MarkdownHtml::renderBlocks(text);
}

void SummaryPageHost::dispatch(const QString& name, const QJsonValue& payload)
{
    // The check is asked again for each message, because the page showing can change during this
    // object's life; a refused message is dropped without a log line, and an empty check lets
    // every message through.
    if (m_isBundledPage && !m_isBundledPage())
        return;
    m_handler.handle(name, payload);
}

} // namespace Summarization
