#include "Services/TestProcessing/DefaultTextProcessor.h"

#include <utility>

namespace TextProcessing {

namespace TextUtils = Dorvel::TextUtils;

DefaultTextProcessor::DefaultTextProcessor(QStringList ignoreList, QList<TextUtils::FindReplaceRule> findAndReplace)
    : m_ignoreList(std::move(ignoreList))
    , m_findAndReplace(std::move(findAndReplace))
{
}

TextProcessor::Result DefaultTextProcessor::process(
    const QString& text, const std::optional<QString>& additionalInput) const
{
    const QString filtered = TextUtils::filter(text, m_ignoreList);
    if (filtered.isEmpty() || m_findAndReplace.isEmpty())
        return {additionalInput, filtered};

    TextUtils::ReplacementResult replaced = TextUtils::applyReplacements(filtered, additionalInput, m_findAndReplace);
    if (!replaced.text.isEmpty())
        return {std::move(replaced.previousSegment), std::move(replaced.text)};

    // Nothing is left of the new text. When a replacement reached back into
    // the previous text, the new text's words already live there, so the
    // segment is dropped; giving the unreplaced text back would show them
    // twice. Otherwise the rules only emptied the new text itself, and it
    // comes back as filtered rather than vanish.
    if (additionalInput && replaced.previousSegment != additionalInput)
        return {std::move(replaced.previousSegment), QString()};
    return {std::move(replaced.previousSegment), filtered};
}

} // namespace TextProcessing
