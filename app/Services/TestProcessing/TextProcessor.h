#pragma once

#include <QString>

#include <optional>

namespace TextProcessing {

// Cleans every piece of recognised text before it reaches the user. The
// transcript and dictation keep one as a plug-in value.
class TextProcessor {
public:
    struct Result {
        // The previous text, changed when a replacement reached back into it.
        std::optional<QString> previous;
        // The new text; empty means the segment is to be dropped.
        QString current;

        friend bool operator==(const Result&, const Result&) = default;
    };

    virtual ~TextProcessor() = default;

    // `text` is the new text, `additionalInput` the text that came before it,
    // if any.
    virtual Result process(const QString& text, const std::optional<QString>& additionalInput) const = 0;
};

} // namespace TextProcessing
