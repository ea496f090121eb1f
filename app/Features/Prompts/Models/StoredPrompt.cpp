/*
 * Turns a stored record into a prompt value; unknown scope text and an empty icon or colour get
 * fallbacks instead of failing.
 */
#include "Features/Prompts/Models/StoredPrompt.h"

namespace Prompts {

Scope StoredPrompt::scope() const
{
    return scopeFromRawValue(scopeRaw).value_or(Scope::summarization);
}

Prompt StoredPrompt::asPrompt() const
{
    return Prompt{
        id,
        title,
        userBody,
        isBuiltIn,
        sortOrder,
        scope(),
        icon.isEmpty() ? defaultIcon : icon,
        iconColor.isEmpty() ? defaultColorName : iconColor,
    };
}

} // namespace Prompts
