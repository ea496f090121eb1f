/*
 * Holds the shipped prompts against a table written by hand, so a change to a prompt's id, place,
 * look or structure has to be made in both. The first loop walks the scopes and compares counts,
 * which catches a prompt that has no row; the second walks the rows and finds each prompt by scope
 * and order. A wrong count ends the test early, which keeps the lookups of the second loop within
 * the list.
 */
#include "Features/Prompts/Models/BuiltInPrompts.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using namespace Prompts;

struct Shipped {
    Scope scope;
    // Serves as the expected sortOrder and as the index into builtInPrompts(scope), so the rows of
    // a scope must count up from 0 without a gap.
    qint64 order;
    QUuid id;
    const char* title;
    const char* icon;
    const char* color;
    QStringList markers;
    int bullets; // lines that begin with "- "
};

int bulletsOf(const QString& body)
{
    // The pattern has no multiline option, so ^ matches only at the start of each split line. An
    // indented "  - x" is not counted.
    return int(body.split('\n').filter(QRegularExpression("^- ")).size());
}

TEST(BuiltInPrompts, EachShippedPromptHasItsIdPlaceLookAndStructure)
{
    const QList<Shipped> table{
        {Scope::summarization, 0, PromptID::summarizationGeneral, "General", "doc.text", "blue",
            {"**Summary**:", "**Key Points**:", "3 to 5 sentences", "5 to 10"}, 0},
        {Scope::summarization, 1, PromptID::summarizationMeeting, "Meeting", "person.2", "purple",
            {"1. Executive Summary (2-3 sentences):", "2. Main Discussion Points:", "3. Decisions Made:",
                "4. Action Items:", "5. Open Items/Follow-up Required:"},
            13},
        {Scope::summarization, 2, PromptID::summarizationChronological, "Chronological", "clock", "orange",
            {"Meeting Title", "**Chapter Title** [timestamp]", "2 to 4 sentences", "Guidelines:"}, 8},
        {Scope::summarization, 3, PromptID::summarizationQnA, "Q&A", "questionmark.bubble", "green",
            {"Q: [timestamp]", "\nA: ", "(asked by [Speaker] if relevant)", "[Open Question]", "[Deferred]",
                "Pending Questions:", "Guidelines:"},
            9},
        {Scope::dictation, 0, PromptID::dictationEmail, "Email", "envelope", "blue", {"Requirements:"}, 6},
        {Scope::dictation, 1, PromptID::dictationChat, "Chat", "bubble.left.and.bubble.right", "teal",
            {"Requirements:", "Slack"}, 6},
    };
    for (Scope scope : allScopes()) {
        const QList<BuiltInSeed> seeds = builtInSeeds(scope);
        const QList<Prompt> prompts = builtInPrompts(scope);
        ASSERT_EQ(seeds.size(), prompts.size());
        qsizetype expected = 0;
        for (const Shipped& s : table)
            expected += s.scope == scope ? 1 : 0;
        ASSERT_EQ(seeds.size(), expected);
        // dictationGeneral is a known id, but no scope may seed a prompt under it.
        for (qsizetype i = 0; i < seeds.size(); ++i)
            EXPECT_NE(seeds[i].id, PromptID::dictationGeneral);
    }
    for (const Shipped& s : table) {
        SCOPED_TRACE(s.title);
        const Prompt prompt = builtInPrompts(s.scope).at(s.order);
        EXPECT_EQ(prompt.id, s.id);
        EXPECT_EQ(prompt.title, s.title);
        EXPECT_EQ(prompt.icon, s.icon);
        EXPECT_EQ(prompt.iconColor, s.color);
        EXPECT_EQ(prompt.sortOrder, s.order);
        EXPECT_EQ(prompt.scope, s.scope);
        EXPECT_TRUE(prompt.isBuiltIn);
        // Bodies carry no outer white space. The check on the last line below leans on this: after
        // a trailing newline, split() would end in an empty string.
        EXPECT_EQ(prompt.userBody, prompt.userBody.trimmed());
        for (const QString& marker : s.markers)
            EXPECT_TRUE(prompt.userBody.contains(marker)) << marker.toStdString();
        EXPECT_EQ(bulletsOf(prompt.userBody), s.bullets);
        EXPECT_FALSE(prompt.userBody.contains('{')) << "a body carries no placeholder";
    }
    // The general summary is three lines; the rewrites end by asking for the
    // text alone.
    EXPECT_EQ(builtInPrompts(Scope::summarization).first().userBody.split('\n').size(), 3);
    for (const Prompt& prompt : builtInPrompts(Scope::dictation))
        EXPECT_TRUE(prompt.userBody.split('\n').last().contains("nothing else")) << prompt.title.toStdString();
}

} // namespace
