/*
 * Breaks after the token that completes the target number of sentences; the open tokens play no
 * part, only a running count kept under a mutex.
 */
#include "Dorvel/ParagraphStrategy.h"

namespace Dorvel {

ParagraphStrategy::ParagraphStrategy(std::int64_t targetSentenceCount)
    : m_targetSentenceCount(targetSentenceCount)
{
}

std::optional<qsizetype> ParagraphStrategy::shouldBreak(const Token& token, const QList<Token>&)
{
    if (!SentenceStrategy::endsSentence(token))
        return std::nullopt;
    std::lock_guard lock(m_counter.mutex);
    // With a target of 3, two sentence ends pass and the third breaks; a target of 1 or less
    // breaks at each one.
    if (++m_counter.count < m_targetSentenceCount)
        return std::nullopt;
    m_counter.count = 0;
    return token.value.size();
}

} // namespace Dorvel
