#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QList>

#include <optional>

namespace Prompts {
class Registry;
class Storage;
} // namespace Prompts

namespace Dictation::Models {

class Settings;

// The dictation prompts as the prompt menu and the settings page list
// them: the built-ins seeded first, then the store's list in display order;
// none when the store cannot be read, which an empty library is not. Main
// thread.
std::optional<QList<Prompts::Prompt>> loadDictationPrompts(Prompts::Registry& registry, Prompts::Storage& storage);

// Clears a chosen prompt that `prompts` does not hold; false when it did.
bool keepSelectedPromptValid(Settings& settings, const QList<Prompts::Prompt>& prompts);

} // namespace Dictation::Models
