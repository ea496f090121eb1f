#pragma once

#include "Models/Settings/Summarization/ModelConfiguration.h"

#include "Karvex/Client.h"
#include "Karvex/Request.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace Model {

// Asks a language model to clean up one segment's text: punctuation, casing,
// grammar and obvious recognition errors, optionally following the user's
// own instructions. It changes no segment; the editor assigns the answer.
namespace SegmentLLM {

// The refined text, or none when the text is blank, the model answered
// nothing or the same text, or the request failed (logged). Blocks until the
// model answered: call it off the main thread.
std::optional<QString> improvePunctuation(const QString& text, const Summarization::ModelConfiguration& config,
    const std::optional<QString>& userInstructions = std::nullopt,
    const std::shared_ptr<Karvex::Client>& client = Karvex::Client::shared(), std::stop_token stop = {});

// The request `improvePunctuation` sends.
Karvex::Request cleanupRequest(const QString& text, const std::optional<QString>& userInstructions);

// The instructions block, or none for absent or blank instructions. Dictation
// clean-up sends the same block.
std::optional<QString> buildCleanupUserPrompt(const std::optional<QString>& instructions);

// The tags that frame the parts of a clean-up request. Text from the
// transcript or the user that spelt one of them could end its block early
// and pass the rest off as instructions, so they are taken out of it (in any
// letter case, with or without blanks inside the brackets).
QString withoutFramingTags(const QString& text);

// The text, as it is but for framing tags, in its dictation block.
QString dictationBlock(const QString& text);

// The system prompt of the clean-up.
QString systemPrompt();

} // namespace SegmentLLM

} // namespace Model
