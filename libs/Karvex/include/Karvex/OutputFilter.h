#pragma once

#include <QString>

namespace Karvex {

// Cleans the final text of an answer (never streamed tokens).
class OutputFilter {
public:
    OutputFilter() = delete;

    // With `filterThinking`, removes every "<thinking>…</thinking>", then
    // "<think>…</think>", then "<reasoning>…</reasoning>" block (each ending
    // at its first closing tag, tags matched exactly); in every case trims
    // white space and line breaks at both ends.
    static QString filter(const QString& text, bool filterThinking);
};

} // namespace Karvex
