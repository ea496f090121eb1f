#pragma once

namespace WhisperRuntime::Detail {

// The languages of the whisper tokenizer, in the order of their tokens.
struct Language {
    const char* code;
    const char* name;
};

inline constexpr int languageCount = 100;
extern const Language languages[languageCount];

// Index of a code or English name (case-insensitive); -1 when unknown.
int findLanguage(const char* codeOrName);

} // namespace WhisperRuntime::Detail
