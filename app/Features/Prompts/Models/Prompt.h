#pragma once

#include "Features/Prompts/Models/Scope.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace Prompts {

// One instruction for a language model, as it leaves the prompt store. Two
// prompts are equal only when every field is (an absent order differs from
// every present one).
struct Prompt {
    QUuid id;
    QString title;
    QString userBody;
    bool isBuiltIn = false;
    std::optional<qint64> sortOrder;
    Scope scope = Scope::summarization;
    // A symbol name such as "doc.text".
    QString icon;
    // The raw value of a PromptColor, or a name that is none of them.
    QString iconColor;

    friend bool operator==(const Prompt&, const Prompt&) = default;

    // The keyed record "id", "title", "userBody", "isBuiltIn", "sortOrder"
    // (only when present), "scope", "icon", "iconColor"; the id upper-case.
    QJsonObject toJson() const;
    // None when a key other than "sortOrder" is missing or of another kind,
    // the id is no UUID (either letter case) or the scope names none.
    static std::optional<Prompt> fromJson(const QJsonObject& object);
};

size_t qHash(const Prompt& prompt, size_t seed = 0);

// Sorts into display order: prompts with an order first, by order; then the
// rest; ties by title under the locale's case-insensitive comparison. Stable.
void sortInDisplayOrder(QList<Prompt>& prompts);

} // namespace Prompts
