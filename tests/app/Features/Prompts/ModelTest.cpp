/*
 * Checks the plain data types of the prompt library: how a stored record becomes a Prompt, how
 * colours and scopes are read from their names, and how a Prompt goes to JSON and back. Reading a
 * record is lenient and replaces what it cannot use, while decoding JSON is strict and gives no
 * prompt at all.
 */
#include "Features/Prompts/Models/Prompt.h"
#include "Features/Prompts/Models/PromptColor.h"
#include "Features/Prompts/Models/StoredPrompt.h"
#include "Utilities/Extensions/Color.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using namespace Prompts;

const QUuid someId("{0b5c3b1e-2a8f-4c1e-9d3a-5f7e6c4b2a10}");

// Fills the fields the cases do not vary with fixed values, such as order 4 and built-in true,
// which the test then expects back unchanged.
StoredPrompt record(const QString& scopeRaw, const QString& icon, const QString& iconColor)
{
    return StoredPrompt{someId, "Title", std::nullopt, "Body", true, 4, scopeRaw, icon, iconColor};
}

TEST(PromptModel, RecordsReadAsValuesByTheirRules)
{
    struct Case {
        const char* scopeRaw;
        const char* icon;
        const char* iconColor;
        Scope scope;
        const char* shownIcon;
        const char* shownColor;
    };
    // Scope names match by exact case, and whatever is not recognised becomes summarization. Only
    // an empty icon or colour gets its default: a single space stays as the icon, and the unknown
    // "magenta" stays as the colour's name.
    const Case cases[] = {
        {"dictation", "envelope", "teal", Scope::dictation, "envelope", "teal"},
        {"Dictation", "envelope", "teal", Scope::summarization, "envelope", "teal"},
        {"", "clock", "red", Scope::summarization, "clock", "red"},
        {"x", "clock", "red", Scope::summarization, "clock", "red"},
        {"summarization", "", "", Scope::summarization, "doc.text", "blue"},
        {"summarization", " ", "magenta", Scope::summarization, " ", "magenta"},
    };
    for (const Case& c : cases) {
        const Prompt prompt = record(c.scopeRaw, c.icon, c.iconColor).asPrompt();
        SCOPED_TRACE(c.scopeRaw + std::string("/") + c.icon + "/" + c.iconColor);
        EXPECT_EQ(prompt.scope, c.scope);
        EXPECT_EQ(prompt.icon, c.shownIcon);
        EXPECT_EQ(prompt.iconColor, c.shownColor);
        EXPECT_EQ(prompt.id, someId);
        EXPECT_EQ(prompt.sortOrder, 4);
        EXPECT_TRUE(prompt.isBuiltIn);
    }
}

// An unknown name gives an invalid QColor, which differs from any valid one, so a prompt colour
// missing from the palette fails the comparison.
QColor palette(const QString& name)
{
    for (const auto& entry : Color::standard()) {
        if (entry.name == name)
            return QColor::fromRgb(entry.rgb);
    }
    return {};
}

TEST(PromptModel, ColoursAreNamedExactlyAndShownFromThePalette)
{
    const QList<PromptColor> all = PromptColor::allCases();
    ASSERT_EQ(all.size(), 11);
    for (const PromptColor color : all) {
        EXPECT_EQ(PromptColor::fromRawValue(color.rawValue()), color);
        EXPECT_EQ(color.color(), palette(color.rawValue())) << color.rawValue().toStdString();
    }
    EXPECT_EQ(all.first().rawValue(), "blue");
    EXPECT_EQ(all.last().rawValue(), "brown");
    EXPECT_FALSE(PromptColor::fromRawValue("Blue"));
    EXPECT_EQ(PromptColor::fromRawValue("indigo"), PromptColor(PromptColor::indigo));
    // The fallback to blue happens here, on display; the record itself keeps the name "magenta".
    EXPECT_EQ(PromptColor::displayColor("magenta"), palette("blue"));
    EXPECT_EQ(PromptColor::displayColor("indigo"), palette("indigo"));
    EXPECT_EQ(scopeFromRawValue("dictation"), Scope::dictation);
    // The bare lookup reports an unknown scope as empty. Falling back to summarization is left to
    // asPrompt().
    EXPECT_FALSE(scopeFromRawValue("Dictation"));
}

Prompt sample()
{
    return Prompt{someId, "Weekly", "Say it short", false, 2, Scope::dictation, "clock", "green"};
}

TEST(PromptModel, JsonKeepsEveryFieldAndOmitsAnAbsentOrder)
{
    const Prompt prompt = sample();
    const QJsonObject json = prompt.toJson();
    // The id is written in upper case without braces, although someId was given in lower case with
    // them.
    EXPECT_EQ(json.value("id").toString(), "0B5C3B1E-2A8F-4C1E-9D3A-5F7E6C4B2A10");
    EXPECT_EQ(json.value("scope").toString(), "dictation");
    EXPECT_EQ(Prompt::fromJson(json), prompt);

    Prompt unordered = prompt;
    unordered.sortOrder.reset();
    // The key is left out altogether, not written as null.
    EXPECT_FALSE(unordered.toJson().contains("sortOrder"));
    EXPECT_EQ(Prompt::fromJson(unordered.toJson()), unordered);

    // An absent order is no order 0.
    Prompt zero = prompt;
    zero.sortOrder = 0;
    EXPECT_NE(zero, unordered);
    // Unequal values may share a hash in general. For this pair a difference is required, so the
    // hash must take in whether an order is present and not read an absent one as 0.
    EXPECT_NE(qHash(zero), qHash(unordered));
}

TEST(PromptModel, JsonThatLacksOrMistypesAKeyDoesNotDecode)
{
    const QJsonObject good = sample().toJson();
    struct Case {
        const char* name;
        // Edits one key of an otherwise good object, so the outcome of a case hangs on that key
        // alone.
        std::function<void(QJsonObject&)> change;
        bool decodes;
    };
    // sortOrder is the one key that may be absent, but when present it must be a whole number: 1.5
    // and "1" fail the decoding and are not treated as absent. The id may be in either case,
    // whereas the scope must match exactly.
    const Case cases[] = {
        {"no sortOrder", [](QJsonObject& o) { o.remove("sortOrder"); }, true},
        {"lower-case id", [](QJsonObject& o) { o["id"] = o["id"].toString().toLower(); }, true},
        {"no icon", [](QJsonObject& o) { o.remove("icon"); }, false},
        {"no id", [](QJsonObject& o) { o.remove("id"); }, false},
        {"no title", [](QJsonObject& o) { o.remove("title"); }, false},
        {"no userBody", [](QJsonObject& o) { o.remove("userBody"); }, false},
        {"no isBuiltIn", [](QJsonObject& o) { o.remove("isBuiltIn"); }, false},
        {"no scope", [](QJsonObject& o) { o.remove("scope"); }, false},
        {"no iconColor", [](QJsonObject& o) { o.remove("iconColor"); }, false},
        {"isBuiltIn as text", [](QJsonObject& o) { o["isBuiltIn"] = "true"; }, false},
        {"fractional order", [](QJsonObject& o) { o["sortOrder"] = 1.5; }, false},
        {"order as text", [](QJsonObject& o) { o["sortOrder"] = "1"; }, false},
        {"unknown scope", [](QJsonObject& o) { o["scope"] = "Dictation"; }, false},
        {"id no uuid", [](QJsonObject& o) { o["id"] = "prompt-1"; }, false},
    };
    for (const Case& c : cases) {
        // Works on a copy, so that one case's change does not reach the next.
        QJsonObject json = good;
        c.change(json);
        EXPECT_EQ(Prompt::fromJson(json).has_value(), c.decodes) << c.name;
    }
}

} // namespace
