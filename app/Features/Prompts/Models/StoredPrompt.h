#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <optional>

namespace Prompts {

// A prompt as the prompt store keeps it; it never leaves the store, whose
// callers receive `Prompt` values made by `asPrompt()`.
struct StoredPrompt {
    QUuid id;
    QString title;
    // Reserved: written absent, never read.
    std::optional<QString> promptDescription;
    QString userBody;
    bool isBuiltIn = false;
    std::optional<qint64> sortOrder;
    QString scopeRaw;
    QString icon;
    QString iconColor;

    static inline const QString defaultIcon = QStringLiteral("doc.text");
    static inline const QString defaultColorName = QStringLiteral("blue");

    // "dictation" reads as dictation; every other text as summarization.
    Scope scope() const;
    // The value: an empty icon or colour read as the defaults, everything
    // else copied unchanged.
    Prompt asPrompt() const;
};

} // namespace Prompts
