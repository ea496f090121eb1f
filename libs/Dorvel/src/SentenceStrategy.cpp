#include "Dorvel/SentenceStrategy.h"

#include "Characters.h"
#include "Dorvel/TextUtils.h"

namespace Dorvel {

bool SentenceStrategy::endsSentence(const Token& token)
{
    // Blanks only: a token ending in a line feed still ends a sentence.
    return TextUtils::TerminatorDetector::isTerminated(Characters::trimmedBlanks(token.value).toString());
}

std::optional<qsizetype> SentenceStrategy::shouldBreak(const Token& token, const QList<Token>&)
{
    if (endsSentence(token))
        return token.value.size();
    return std::nullopt;
}

} // namespace Dorvel
