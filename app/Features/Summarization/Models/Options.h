#pragma once

#include "Processing/Downloading/AudioLanguageOption.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace Summarization {

// The parameters of one summary run.
struct Options {
    // The answer's language; none, or `AudioLanguageOption::none`, asks for
    // no particular language.
    std::optional<AudioLanguageOption> language;
    // None leaves the output limit to the client.
    std::optional<int> maxOutputTokens;
    bool streamingEnabled = true;
    bool filterThinkingFromOutput = true;
    // The library prompt whose body supplies the instructions.
    std::optional<QUuid> promptId;
    // Instructions given for this run only (the question the user typed).
    // When present, even empty, they take the place of the prompt's body,
    // and the request goes under the answerer's system instructions instead
    // of the summarizer's.
    std::optional<QString> customSystemPrompt;
};

} // namespace Summarization
