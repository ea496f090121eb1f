/*
 * Decides when the run button is inert, stores a picked prompt and sizes the draft editor from
 * font metrics. The height is measured on the text that measurementText prepares, so the two have
 * to agree on how blank lines count.
 */
#include "Features/Summarization/Models/PromptsPanelRules.h"

#include "Models/Settings/Summarization/Settings.h"

#include <QFontMetricsF>

#include <algorithm>
#include <limits>

namespace Summarization::PromptsPanelRules {

namespace {

// Vertical inset of the text inside the editor, top and bottom together.
constexpr qreal verticalInset = 12;
// Horizontal inset of the measured text inside the editor area.
constexpr qreal horizontalInset = 8;

} // namespace

bool isRunDisabled(const QString& draft, bool isLoading)
{
    return draft.isEmpty() && !isLoading;
}

bool selectPrompt(Settings& settings, const Prompts::Prompt& prompt)
{
    // Read before the write, which replaces the value that the result is compared with.
    const std::optional<QUuid> previous = settings.selectedPromptId();
    settings.setSelectedPromptId(prompt.id);
    return previous != std::optional<QUuid>(prompt.id);
}

QString measurementText(const QString& draft)
{
    if (draft.isEmpty())
        return QStringLiteral(" ");
    if (draft.endsWith(u'\n'))
        return draft + u' ';
    return draft;
}

qreal editorHeight(const QFontMetricsF& metrics, const QString& draft, qreal width)
{
    const qreal lineHeight = metrics.lineSpacing();
    const qreal single = lineHeight + verticalInset;
    const qreal cap = 2 * lineHeight + verticalInset;
    // At least 1, so an area narrower than the inset still leaves a width to wrap in.
    const qreal textWidth = std::max<qreal>(1, width - horizontalInset);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, textWidth, std::numeric_limits<int>::max()),
        Qt::AlignLeft | Qt::TextWordWrap, measurementText(draft));
    const qreal measured = bounds.height() > 0 ? bounds.height() + verticalInset : single;
    // With a line spacing of 20, one line gives 32 and the cap is 52, so three lines measuring 60
    // + 12 = 72 come back as 52.
    return std::max(single, std::min(measured, cap));
}

} // namespace Summarization::PromptsPanelRules
