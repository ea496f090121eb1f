#include "Features/Dictation/Models/DictationPrompts.h"

#include "Models/Settings/Dictation/Settings.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"

#include <algorithm>

namespace Dictation::Models {

std::optional<QList<Prompts::Prompt>> loadDictationPrompts(Prompts::Registry& registry, Prompts::Storage& storage)
{
    registry.ensureSeeded(Prompts::Scope::dictation);
    return storage.fetchPrompts(Prompts::Scope::dictation);
}

bool keepSelectedPromptValid(Settings& settings, const QList<Prompts::Prompt>& prompts)
{
    const std::optional<QUuid> selected = settings.selectedPromptId();
    if (!selected)
        return true;
    if (std::any_of(prompts.begin(), prompts.end(), [&](const Prompts::Prompt& prompt) { return prompt.id == *selected; }))
        return true;
    settings.setSelectedPromptId(std::nullopt);
    return false;
}

} // namespace Dictation::Models
