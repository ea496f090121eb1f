/*
 * Tests how a processor turns a new text, and the text before it if there is one, into a cleaned
 * previous and current text. Fake settings sections supply the ignored terms and the replacement
 * pairs, and compile-time checks hold their shape to the section concepts. A table of cases runs
 * through process(), and a last test empties the lists after construction to show that the
 * processor works from its own copy.
 */
#include "Services/TestProcessing/DefaultTextProcessor.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace TextProcessing;
using Dorvel::TextUtils::FindReplaceRule;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

std::optional<QString> optionalText(std::optional<const char*> text)
{
    // Keeps "no text" apart from an empty text, which the expected results tell apart too.
    return text ? std::optional(u8(*text)) : std::nullopt;
}

// The two settings sections as a test sets them, with the names the
// processor reads.
struct FakeTerm {
    QString text;
};

struct FakeIgnoreList {
    QList<FakeTerm> list;
    QList<FakeTerm> items() const { return list; }
};

struct FakePair {
    QString original;
    QString replacement;
};

struct FakeFindAndReplace {
    // The tests fill this struct by position, so the list has to stay ahead of the flag.
    QList<FakePair> list;
    bool flag = false;
    QList<FakePair> items() const { return list; }
    bool caseSensitive() const { return flag; }
};

static_assert(IgnoreListSection<FakeIgnoreList>);
static_assert(FindAndReplaceSection<FakeFindAndReplace>);
// The concepts must also reject: QStringList has no items(), and FakeIgnoreList has no
// caseSensitive().
static_assert(!IgnoreListSection<QStringList>);
static_assert(!FindAndReplaceSection<FakeIgnoreList>);

FakeIgnoreList ignoreListOf(const QStringList& texts)
{
    FakeIgnoreList section;
    for (const QString& text : texts)
        section.list.append(FakeTerm{text});
    return section;
}

struct ProcessCase {
    const char* name;
    QStringList ignoreList;
    QList<FakePair> pairs;
    bool caseSensitive;
    std::optional<const char*> previous;
    const char* text;
    // With no previous text, the result has an empty one once the text gets as far as the pairs
    // ("new york" gives "" and "NYC"), but none when filtering leaves nothing, as with
    // "[BLANK_AUDIO]".
    std::optional<const char*> expectedPrevious;
    const char* expectedText;
};

void PrintTo(const ProcessCase& c, std::ostream* os)
{
    *os << c.name;
}

class Process : public ::testing::TestWithParam<ProcessCase> { };

TEST_P(Process, GivesThePreviousAndTheNewText)
{
    const ProcessCase& c = GetParam();
    const DefaultTextProcessor processor(ignoreListOf(c.ignoreList), FakeFindAndReplace{c.pairs, c.caseSensitive});

    const TextProcessor::Result result = processor.process(u8(c.text), optionalText(c.previous));
    EXPECT_EQ(result.previous, optionalText(c.expectedPrevious));
    EXPECT_EQ(result.current, u8(c.expectedText));
}

const FakePair newYork{QStringLiteral("New York"), QStringLiteral("NYC")};
// An empty replacement deletes the match.
const FakePair dropUm{QStringLiteral("um"), QString()};

INSTANTIATE_TEST_SUITE_P(Table, Process,
    ::testing::Values(ProcessCase{"EmptyListsOnlyClean", {}, {}, false, "Before.", " [MUSIC] >> Hello (laughs) there\n",
                          "Before.", "Hello  there"},
        ProcessCase{"IgnoredWhateverThePairs", {"thanks for watching"}, {{"Thanks", "Cheers"}}, false, "Before.",
            "Thanks for Watching", "Before.", ""},
        ProcessCase{"NonSpeechMarkDropped", {}, {newYork}, false, std::nullopt, "[BLANK_AUDIO]", std::nullopt, ""},
        // Rules that empty the new text on their own give the filtered text.
        ProcessCase{"PairEmptyingTheTextGivesItBack", {}, {dropUm}, false, "Before.", " Um ", "Before.", "Um"},
        ProcessCase{"PairEmptyingTheTextWithoutPrevious", {}, {dropUm}, false, std::nullopt, "um", "", "um"},
        ProcessCase{"CaseInsensitiveByDefault", {}, {newYork}, false, std::nullopt, "new york", "", "NYC"},
        ProcessCase{"CaseSensitiveForEveryPair", {}, {newYork, {"Boston", "BOS"}}, true, std::nullopt,
            "new york and boston", "", "new york and boston"},
        ProcessCase{"CaseSensitiveExactCase", {}, {newYork}, true, std::nullopt, "New York", "", "NYC"},
        ProcessCase{
            "ReachesAcrossTheBoundary", {}, {newYork}, false, "I live in New", "York City", "I live in NYC", "City"},
        // The words moved into the previous text: the new segment is dropped,
        // not shown again unreplaced.
        ProcessCase{
            "ReachAcrossConsumingTheNewText", {}, {newYork}, false, "I live in New", "York", "I live in NYC", ""},
        ProcessCase{"ReachAcrossThenAPairEmptiesTheRest", {}, {newYork, dropUm}, false, "I live in New", "York um",
            "I live in NYC", ""}));

TEST(DefaultTextProcessor, CopiesTheTermListsWhenMade)
{
    FakeIgnoreList ignores = ignoreListOf({QStringLiteral("one"), QStringLiteral("two")});
    FakeFindAndReplace replacements{{newYork, dropUm}, true};
    const DefaultTextProcessor processor(ignores, replacements);

    ignores.list.clear();
    replacements.list.clear();

    EXPECT_EQ(processor.ignoreList(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
    // The section's single case flag is copied into each rule.
    EXPECT_EQ(processor.findAndReplace(),
        (QList<FindReplaceRule>{
            {QStringLiteral("New York"), QStringLiteral("NYC"), true}, {QStringLiteral("um"), QString(), true}}));
    // "Two" is dropped by the term "two" even though the flag is true: case sensitivity applies to
    // the pairs, not to the ignored terms.
    EXPECT_EQ(processor.process(QStringLiteral("Two"), std::nullopt).current, QString());
}

} // namespace
