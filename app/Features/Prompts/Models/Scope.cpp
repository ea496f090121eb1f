/*
 * Converts scopes to and from their text; reading searches allScopes() with rawValue(), so a new
 * scope must be added to both.
 */
#include "Features/Prompts/Models/Scope.h"

namespace Prompts {

QString rawValue(Scope scope)
{
    return scope == Scope::dictation ? QStringLiteral("dictation") : QStringLiteral("summarization");
}

std::optional<Scope> scopeFromRawValue(const QString& text)
{
    for (Scope scope : allScopes()) {
        if (rawValue(scope) == text)
            return scope;
    }
    return std::nullopt;
}

QList<Scope> allScopes()
{
    return {Scope::summarization, Scope::dictation};
}

} // namespace Prompts
