#pragma once

#include "Karvex/Capabilities.h"

#include <QString>

namespace Karvex {

// A tokenizer-free estimate of a prompt's size: a character of the
// ideograph, kana and Hangul blocks counts one token, everything else four
// UTF-8 bytes per token.
class TokenMeter {
public:
    static qint64 estimateTokens(const QString& text);
    // Both texts plus the framing the provider adds around a prompt.
    static qint64 estimatePromptTokens(const QString& system, const QString& user, const Capabilities& caps);
    // The framing alone.
    static int promptOverhead(const Capabilities& caps);
};

} // namespace Karvex
