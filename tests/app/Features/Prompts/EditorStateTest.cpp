/*
 * Drives EditorState through its setters and commit(), with a save handler that records what it is
 * handed. commit() is true only when the texts are valid and the handler answers with no text; a
 * text from the handler is a refusal and becomes errorMessage(). The remaining checks cover the
 * starting values of a new and of an edited prompt.
 */
#include "Features/Prompts/Models/EditorState.h"

#include <gtest/gtest.h>

namespace {

using namespace Prompts;

struct Handed {
    QString title;
    QString body;
    QString icon;
    QString iconColor;
    int calls = 0;
};

// The handler keeps a reference to `handed`, so that object must outlive the state. An empty
// `answer` accepts the save, a text refuses it.
EditorState::SaveHandler recorder(Handed& handed, std::optional<QString> answer = std::nullopt)
{
    return [&handed, answer](const QString& title, const QString& body, const QString& icon, const QString& color) {
        // The right side is built before the assignment, so the old count is read and raised while
        // the other fields are replaced.
        handed = {title, body, icon, color, handed.calls + 1};
        return answer;
    };
}

TEST(EditorStateTest, SavesOnlyWhenTitleAndBodyHoldMoreThanWhiteSpace)
{
    struct Case {
        QString title;
        QString body;
        bool valid;
    };
    const Case cases[] = {
        {"", "", false},
        {"Title", "", false},
        {"", "Body", false},
        {"   ", "Body", false},
        {"Title", " \n\t\n ", false},
        {"\n", "\n", false},
        {"T", "B", true},
        {" \nT", "B\n ", true},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a count of 0 proves that an invalid commit() never reached the
        // handler.
        Handed handed;
        EditorState state(std::nullopt, recorder(handed));
        state.setTitle(c.title);
        state.setUserBody(c.body);
        EXPECT_EQ(state.isValid(), c.valid) << c.title.toStdString() << "|" << c.body.toStdString();
        EXPECT_EQ(state.commit(), c.valid);
        EXPECT_EQ(handed.calls, c.valid ? 1 : 0);
    }
}

TEST(EditorStateTest, HandsOverTrimmedTextsTheIconAsPickedAndTheColoursName)
{
    Handed handed;
    EditorState state(std::nullopt, recorder(handed));
    EXPECT_EQ(state.titleText(), "Add Prompt");
    EXPECT_EQ(state.icon(), "doc.text");
    EXPECT_EQ(state.iconColor(), PromptColor::blue);
    state.setTitle("  T \n");
    state.setUserBody(" B\nsecond line\n");
    // The leading space shows that the icon is passed on untouched, while title and body lose
    // their outer white space and keep inner line breaks.
    state.setIcon(" wand.and.stars");
    state.setIconColor(PromptColor::teal);
    ASSERT_TRUE(state.commit());
    EXPECT_EQ(handed.title, "T");
    EXPECT_EQ(handed.body, "B\nsecond line");
    EXPECT_EQ(handed.icon, " wand.and.stars");
    EXPECT_EQ(handed.iconColor, "teal");
}

TEST(EditorStateTest, ARefusedSaveKeepsWhatWasTypedAndShowsWhy)
{
    Handed handed;
    EditorState state(std::nullopt, recorder(handed, QStringLiteral("Taken.")));
    state.setTitle("General");
    state.setUserBody("Body");
    EXPECT_FALSE(state.commit());
    EXPECT_EQ(state.errorMessage(), QStringLiteral("Taken."));
    EXPECT_EQ(state.title(), "General");
    EXPECT_EQ(state.userBody(), "Body");
}

TEST(EditorStateTest, AnEditStartsFromThePromptAndAnUnknownColourFromBlue)
{
    Prompt prompt;
    prompt.title = "Meeting";
    prompt.userBody = "Notes";
    prompt.icon = "person.2";
    // Colour names match by exact case, so "Purple" is unknown and falls back to blue; "purple"
    // below is found.
    prompt.iconColor = "Purple";
    EditorState unknown(prompt, {});
    EXPECT_EQ(unknown.titleText(), "Edit Prompt");
    EXPECT_EQ(unknown.title(), "Meeting");
    EXPECT_EQ(unknown.userBody(), "Notes");
    EXPECT_EQ(unknown.icon(), "person.2");
    EXPECT_EQ(unknown.iconColor(), PromptColor::blue);
    prompt.iconColor = "purple";
    EXPECT_EQ(EditorState(prompt, {}).iconColor(), PromptColor::purple);
}

} // namespace
