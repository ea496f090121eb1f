#pragma once

#include "Features/Prompts/Models/Prompt.h"
#include "Features/Prompts/Models/PromptColor.h"

#include <QList>
#include <QUuid>

namespace Prompts {

// The fixed ids of the prompts the application ships, the same in every
// installation; seeding and restoring find a built-in prompt by its id,
// whatever the user changed in it. `dictationGeneral` belongs to no shipped
// prompt.
struct PromptID {
    static inline const QUuid summarizationGeneral = QUuid::fromString(u"BA1E4CF6-9B17-4C4B-8DC5-85183E20627A");
    static inline const QUuid summarizationMeeting = QUuid::fromString(u"4F5070F2-6C41-418E-AC6B-E6A063C26D9C");
    static inline const QUuid summarizationChronological
        = QUuid::fromString(u"13D715B0-2F09-4E9D-A6F9-2B0A1F73F418");
    static inline const QUuid summarizationQnA = QUuid::fromString(u"6CE9E6C9-7ABC-4870-9CD9-ACDC5A0FB6F5");
    static inline const QUuid dictationGeneral = QUuid::fromString(u"B9DBFE7D-41DD-4A18-9DA9-67D61676FE5C");
    static inline const QUuid dictationEmail = QUuid::fromString(u"F074B171-123E-4298-915A-C02DC56E6AC9");
    static inline const QUuid dictationChat = QUuid::fromString(u"7C092F4E-6669-4E16-9CA2-DD7D56E61CB7");
};

// The template of one shipped prompt.
struct BuiltInSeed {
    QUuid id;
    QString title;
    QString userBody;
    QString icon;
    PromptColor iconColor;
};

// The scope's shipped prompts in their order: "General", "Meeting",
// "Chronological", "Q&A" for summaries; "Email", "Chat" for dictation.
// A seed's position is its order in the library.
QList<BuiltInSeed> builtInSeeds(Scope scope);

// The same seeds as prompt values: built-in, ordered by position. Not stored.
QList<Prompt> builtInPrompts(Scope scope);

} // namespace Prompts
