#pragma once

#include <QString>

#include <optional>

namespace Karvex {

// One request of a feature to a language model.
struct Request {
    // Instructions for the model; none sends no system prompt.
    std::optional<QString> systemPrompt;
    // The text to work on.
    QString userMessage;
    // Whether the caller wants the answer as it is generated.
    bool streaming = false;
    // None lets the client choose the limit.
    std::optional<int> maxOutputTokens;
    // Whether reasoning blocks are taken out of the final text.
    bool filterThinking = false;

    friend bool operator==(const Request&, const Request&) = default;
};

} // namespace Karvex
