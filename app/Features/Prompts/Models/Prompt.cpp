/*
 * Converts prompts to and from JSON, hashes them and puts lists of them in display order. toJson()
 * and fromJson() use the same keys, so a key changed in one must change in the other. fromJson()
 * checks the kinds of the values first, then the meaning of the id, scope and order, and fills in
 * the texts last.
 */
#include "Features/Prompts/Models/Prompt.h"

#include "Utilities/UUID/UUIDv6.h"

#include <QCollator>

#include <algorithm>

namespace Prompts {

QJsonObject Prompt::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), UUID::text(id));
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("userBody"), userBody);
    object.insert(QStringLiteral("isBuiltIn"), isBuiltIn);
    // A missing key, not a null, stands for no order.
    if (sortOrder)
        object.insert(QStringLiteral("sortOrder"), *sortOrder);
    object.insert(QStringLiteral("scope"), rawValue(scope));
    object.insert(QStringLiteral("icon"), icon);
    object.insert(QStringLiteral("iconColor"), iconColor);
    return object;
}

std::optional<Prompt> Prompt::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue userBody = object.value(QStringLiteral("userBody"));
    const QJsonValue isBuiltIn = object.value(QStringLiteral("isBuiltIn"));
    const QJsonValue sortOrder = object.value(QStringLiteral("sortOrder"));
    const QJsonValue scope = object.value(QStringLiteral("scope"));
    const QJsonValue icon = object.value(QStringLiteral("icon"));
    const QJsonValue iconColor = object.value(QStringLiteral("iconColor"));
    // value() gives an undefined value for a missing key, which fails these tests just as a wrong
    // kind does.
    if (!id.isString() || !title.isString() || !userBody.isString() || !isBuiltIn.isBool() || !scope.isString()
        || !icon.isString() || !iconColor.isString())
        return std::nullopt;

    Prompt prompt;
    prompt.id = QUuid::fromString(id.toString());
    const std::optional<Scope> parsedScope = scopeFromRawValue(scope.toString());
    // fromString() gives a null id for text it cannot parse. The icon colour's name is not
    // checked; PromptColor shows an unknown one as blue.
    if (prompt.id.isNull() || !parsedScope)
        return std::nullopt;
    if (!sortOrder.isUndefined()) {
        // A whole number that a signed 64-bit integer holds; a JSON null
        // counts as absent, as it does for an optional elsewhere.
        if (!sortOrder.isNull()) {
            // toInteger answers its fallback for a fractional or too large
            // number, so two fallbacks that disagree reveal one.
            if (!sortOrder.isDouble() || sortOrder.toInteger(0) != sortOrder.toInteger(1))
                return std::nullopt;
            // Here both fallbacks agreed: 7 gives 7 and 7, while 2.5 gives 0 and 1 and was refused
            // above.
            prompt.sortOrder = sortOrder.toInteger();
        }
    }
    prompt.title = title.toString();
    prompt.userBody = userBody.toString();
    prompt.isBuiltIn = isBuiltIn.toBool();
    prompt.scope = *parsedScope;
    prompt.icon = icon.toString();
    prompt.iconColor = iconColor.toString();
    return prompt;
}

size_t qHash(const Prompt& prompt, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, prompt.id);
    seed = combine(seed, prompt.title);
    seed = combine(seed, prompt.userBody);
    seed = combine(seed, prompt.isBuiltIn);
    // Hashing presence apart from the value gives no order and order 0 different input, as
    // equality also tells them apart.
    seed = combine(seed, prompt.sortOrder.has_value());
    seed = combine(seed, prompt.sortOrder.value_or(0));
    seed = combine(seed, rawValue(prompt.scope));
    seed = combine(seed, prompt.icon);
    seed = combine(seed, prompt.iconColor);
    return seed;
}

void sortInDisplayOrder(QList<Prompt>& prompts)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Orders 1, none and 0 become 0, 1, none. Equal orders, like two absent ones, fall through to
    // the title, and stable_sort leaves prompts with equal titles in their incoming order.
    std::stable_sort(prompts.begin(), prompts.end(), [&collator](const Prompt& a, const Prompt& b) {
        if (a.sortOrder && b.sortOrder && *a.sortOrder != *b.sortOrder)
            return *a.sortOrder < *b.sortOrder;
        if (a.sortOrder.has_value() != b.sortOrder.has_value())
            return a.sortOrder.has_value();
        return collator.compare(a.title, b.title) < 0;
    });
}

} // namespace Prompts
