#pragma once

#include "Models/Settings/Summarization/ModelConfiguration.h"

#include "Karvex/Client.h"
#include "Karvex/Request.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>

namespace Prompts {
class Registry;
}

namespace Dictation {

// The request that lets a language model repair a dictation (recognition
// errors, punctuation, casing) and give it the style the user's dictation
// prompt asks for, spelling the user's dictionary terms as given.

// The system prompt: the model refines dictations and never converses.
QString cleanupSystemPrompt();

// The dictionary block, or none when no term is left after trimming. Terms
// keep their order; a term given twice is listed twice.
std::optional<QString> buildCleanupDictionaryBlock(const QStringList& dictionaryTerms);

// The instructions, dictionary and dictation blocks, those present, one
// blank line apart. The text goes in as passed, outer blanks included; a tag
// inside it that would end its block early is taken out.
QString buildCleanupUserMessage(
    const std::optional<QString>& instructions, const QStringList& dictionaryTerms, const QString& text);

// What `performLLMCleanup` sends for a prompt body: one answer at once, no
// output limit, reasoning taken out of the answer.
Karvex::Request cleanupRequest(const QString& promptBody, const QStringList& dictionaryTerms, const QString& text);

// The cleaned text: the answer trimmed, or `text` unchanged when the model
// answered nothing. Resolves the dictation prompt `selectedPromptId` through
// `registry` and asks `config`'s model through `client`. Blocks until the
// answer is in: call it off the main thread. Throws EnhancementError with the
// client's message when the request fails, and Core::CancelledError once
// `stop` is requested.
QString performLLMCleanup(const QString& text, const Summarization::ModelConfiguration& config,
    const QUuid& selectedPromptId, const QStringList& dictionaryTerms, std::stop_token stop = {},
    const std::shared_ptr<Karvex::Client>& client = Karvex::Client::shared(), Prompts::Registry* registry = nullptr);

} // namespace Dictation
