/*
 * Checks the text helpers, mostly through tables: filtering out sound marks, replacing words
 * within a text and across the border of two segments, splitting into paragraphs and joining back,
 * and finding sentence ends. Each table row feeds one parameterised test, and PrintTo labels the
 * row when it fails. Inputs are written as UTF-8 bytes and turned into QString by u8. Splitting
 * puts an empty line between paragraphs, and the Cells, Separated and Unified forms are views of
 * that same broken text, so joining any of them must give it back.
 */
#include "Dorvel/TextUtils.h"

#include "Printers.h"

#include <gtest/gtest.h>

using namespace Dorvel;
using namespace Dorvel::TextUtils;

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

// --- filter -------------------------------------------------------------

struct FilterCase {
    const char* text;
    // Each term is compared with the whole trimmed text, ignoring case.
    QStringList ignoreList;
    // Empty when the text is dropped.
    const char* expected;
};

void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class Filter : public ::testing::TestWithParam<FilterCase> { };

TEST_P(Filter, CleansOrDropsTheText)
{
    EXPECT_EQ(filter(u8(GetParam().text), GetParam().ignoreList), u8(GetParam().expected));
}

// A text that is nothing but one mark goes whatever the case of its letters, so "[Music]" is
// dropped here though it stays inside a longer text. In the "um" row an em space and a line break
// are trimmed before the comparison.
INSTANTIATE_TEST_SUITE_P(WholeTextDropped, Filter,
    ::testing::Values(FilterCase{" \t[MUSIC]\n ", {}, ""}, FilterCase{"(laughs)", {}, ""}, FilterCase{"*sigh*", {}, ""},
        FilterCase{"*", {}, ""}, FilterCase{"[Music]", {}, ""}, FilterCase{"(upbeat music playing)", {}, ""},
        FilterCase{"\xE2\x80\x83Um\n", {"um"}, ""}, FilterCase{"THANK YOU", {"Thank you"}, ""}));

// Only the mark itself is removed. The blanks on both sides of it stay, which leaves two in a row
// in "Hello  there", while blanks at the ends of the text are trimmed.
INSTANTIATE_TEST_SUITE_P(MarksRemovedInside, Filter,
    ::testing::Values(FilterCase{"Hello [BLANK_AUDIO] there", {}, "Hello  there"},
        FilterCase{"Hello (laughs) there", {}, "Hello  there"}, FilterCase{"Hello *music* there", {}, "Hello  there"},
        FilterCase{">> Hello", {}, "Hello"}, FilterCase{"Yes [MUSIC]", {}, "Yes"},
        FilterCase{"[MUSIC] and (APPLAUSE) go", {}, "and  go"},
        // Only capitals, underscores and spaces make a square-bracket mark.
        FilterCase{"Hello [Music] there", {}, "Hello [Music] there"},
        FilterCase{" Hello world \n", {}, "Hello world"}));

// A term drops a text only when it equals all of it, so "um" leaves "Um, yes" alone. The text is
// trimmed before the comparison, so a term with a leading blank cannot match.
INSTANTIATE_TEST_SUITE_P(IgnoreListMatchesWholeTextOnly, Filter,
    ::testing::Values(FilterCase{"Um, yes", {"um"}, "Um, yes"},
        FilterCase{"Thank you for watching", {"thank you"}, "Thank you for watching"},
        // Terms are not trimmed.
        FilterCase{"um", {" um"}, "um"}));

// --- find and replace ----------------------------------------------------

FindReplaceRule rule(const char* original, const char* replacement, bool caseSensitive = false)
{
    return FindReplaceRule{u8(original), u8(replacement), caseSensitive};
}

TEST(ApplyReplacements, ReplacesEveryOccurrenceRuleAfterRule)
{
    EXPECT_EQ(applyReplacements(u8("new york, NEW YORK"), {rule("New York", "NYC")}), u8("NYC, NYC"));
    EXPECT_EQ(applyReplacements(u8("new york, New York"), {rule("New York", "NYC", true)}), u8("new york, NYC"));
    // Each rule works on the result of the one before: "a b" becomes "b b", then "c c".
    EXPECT_EQ(applyReplacements(u8("a b"), {rule("a", "b"), rule("b", "c")}), u8("c c"));
    // The search text is taken literally; as a pattern, "1+1" would not match its own plus sign.
    EXPECT_EQ(applyReplacements(u8("1+1=2"), {rule("1+1", "two")}), u8("two=2"));
    // An empty search text is passed over, since it would otherwise match between all characters.
    EXPECT_EQ(applyReplacements(u8("abc"), {rule("", "X")}), u8("abc"));
    // Qt treats a null and an empty QString as equal, so this asks only for an empty result.
    EXPECT_EQ(applyReplacements(QString(), {rule("a", "b")}), QString());
}

struct CrossCase {
    const char* name;
    // Absent when there is no earlier segment, which is kept apart from an earlier segment with
    // empty text.
    std::optional<const char*> previous;
    const char* current;
    QList<FindReplaceRule> rules;
    std::optional<const char*> expectedPrevious;
    const char* expectedCurrent;
};

void PrintTo(const CrossCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplacementsAcrossSegments : public ::testing::TestWithParam<CrossCase> { };

TEST_P(ReplacementsAcrossSegments, GiveBothTexts)
{
    const CrossCase& c = GetParam();
    // Keeps an absent text absent instead of turning it into an empty string.
    const std::optional<QString> previous = c.previous ? std::optional(u8(*c.previous)) : std::nullopt;
    const ReplacementResult result = applyReplacements(u8(c.current), previous, c.rules);
    const std::optional<QString> expectedPrevious
        = c.expectedPrevious ? std::optional(u8(*c.expectedPrevious)) : std::nullopt;
    // When there are rules but no previous text, the result holds an empty string; an absent one
    // comes back only in the row without rules.
    EXPECT_EQ(result.previousSegment, expectedPrevious);
    EXPECT_EQ(result.text, u8(c.expectedCurrent));
}

// Ignores case, by the default of rule; the row that needs exact case builds its own.
const FindReplaceRule newYork = rule("New York", "NYC");

INSTANTIATE_TEST_SUITE_P(Table, ReplacementsAcrossSegments,
    ::testing::Values(CrossCase{"ReachesAcross", "I live in New", "York City", {newYork}, "I live in NYC", "City"},
        CrossCase{"ReachesAcrossInAnyCase", "I live in New", "york is big", {newYork}, "I live in NYC", "is big"},
        CrossCase{"CaseSensitiveDoesNotReach", "I live in New", "york is big", {rule("New York", "NYC", true)},
            "I live in New", "york is big"},
        // Exactly the matched characters go, and one blank after them.
        CrossCase{
            "KeepsWhatFollowsTheMatch", "I live in New", "York, then left", {newYork}, "I live in NYC", ", then left"},
        CrossCase{"KeepsAllButOneBlank", "I live in New", "York  City", {newYork}, "I live in NYC", " City"},
        CrossCase{"ConsumesTheWholeCurrentText", "I live in New", "York", {newYork}, "I live in NYC", ""},
        CrossCase{
            "MatchEndingInTheJoiningSpace", "I live in New", "York", {rule("New ", "N. ")}, "I live in N. ", "York"},
        // The removal is counted on the current text as it came in, even when
        // a rule rewrites the start of it.
        CrossCase{"EarlierRuleRewritesTheStart", "I live in New", "York City", {rule("York", "Yk"), newYork},
            "I live in NYC", "City"},
        CrossCase{"FirstRuleToReachAcrossWins", "I live in New", "York City now", {newYork, rule("York City", "YC")},
            "I live in NYC", "City now"},
        CrossCase{
            "MatchInsideThePreviousTextAlone", "New York is", "big, New York", {newYork}, "New York is", "big, NYC"},
        CrossCase{"NoPreviousText", std::nullopt, "New York rocks", {newYork}, "", "NYC rocks"},
        CrossCase{"EmptyPreviousText", "", "New York rocks", {newYork}, "", "NYC rocks"},
        CrossCase{"NoRules", std::nullopt, "New York", {}, std::nullopt, "New York"},
        CrossCase{"EmptyCurrentText", "I live in New", "", {newYork}, "I live in New", ""}));

TEST(ReplacementsAcrossSegmentsWithABadPattern, ReportsItAndAppliesTheOtherRules)
{
    // A lone surrogate cannot be compiled into a pattern.
    const FindReplaceRule broken{QString(QChar(0xD800)), u8("x"), false};
    ::testing::internal::CaptureStdout();
    // The broken rule comes first, so the replaced text proves that the rules after it still run.
    const ReplacementResult result = applyReplacements(u8("York City"), u8("I live in New"), {broken, newYork});
    // Fetching the output also ends the capture, so it comes before the checks, whose own messages
    // then print as usual.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Error applying cross-segment replacement: "), std::string::npos) << printed;
    EXPECT_EQ(result.previousSegment, u8("I live in NYC"));
    EXPECT_EQ(result.text, u8("City"));
}

// --- split and unify -----------------------------------------------------

struct SplitCase {
    const char* text;
    BreakApproach approach;
    const char* expected;
};

void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"' << (c.approach == BreakApproach::Lyrics ? " as lyrics" : " as text");
}

class Split : public ::testing::TestWithParam<SplitCase> { };

TEST_P(Split, BreaksIntoParagraphs)
{
    EXPECT_EQ(split(u8(GetParam().text), GetParam().approach), u8(GetParam().expected));
}

// A mark ends a sentence only when blanks or the end follow, so "3.5" stays whole, and a closing
// quote goes with the sentence before it. The blanks between sentences give way to the empty line,
// and the ends of the text are trimmed. Lyrics also start a new line at a capital inside a
// sentence, as in "Hello world\nAnd more", and set a bracketed heading apart as its own paragraph.
INSTANTIATE_TEST_SUITE_P(Table, Split,
    ::testing::Values(SplitCase{"Hi. How are you? Fine.", BreakApproach::Text, "Hi.\n\nHow are you?\n\nFine."},
        SplitCase{"3.5 apples", BreakApproach::Text, "3.5 apples"},
        SplitCase{"He said \"Stop.\" Then left", BreakApproach::Text, "He said \"Stop.\"\n\nThen left"},
        SplitCase{"Wait... what?!  Yes", BreakApproach::Text, "Wait...\n\nwhat?!\n\nYes"},
        SplitCase{"\xD0\x94\xD0\xB0. \xD0\x9D\xD0\xB5\xD1\x82.", BreakApproach::Text,
            "\xD0\x94\xD0\xB0.\n\n\xD0\x9D\xD0\xB5\xD1\x82."},
        SplitCase{"  \n\nHi. There\n\n ", BreakApproach::Text, "Hi.\n\nThere"},
        SplitCase{"[Verse] Hello world And more", BreakApproach::Lyrics, "[Verse]\n\nHello world\nAnd more"},
        SplitCase{"la la. La [Chorus] Oh", BreakApproach::Lyrics, "la la.\n\nLa\n\n[Chorus]\n\nOh"}));

TEST(Cells, KeepEmptyParagraphsAndJoinBack)
{
    const QString text = u8("A\n\n\n\nB");
    const QList<TextCell> cells = split(text, BreakApproach::Text, Cells{});
    // Four line breaks are two delimiters with nothing between them, so an empty cell with index 1
    // stands in the middle. Dropping it would make the joined text two line breaks shorter.
    EXPECT_EQ(cells, (QList<TextCell>{{0, u8("A")}, {1, QString()}, {2, u8("B")}}));
    EXPECT_EQ(Cells::unify(cells, DEFAULT_DELIMETER), text);
    EXPECT_EQ(Cells::unify(cells, u"|"), u8("A||B"));
}

// Splitting and joining back with the default delimiter gives the broken
// text again, whatever the shape.
class SplitUnifyRoundTrip : public ::testing::TestWithParam<const char*> { };

TEST_P(SplitUnifyRoundTrip, GivesTheBrokenTextBack)
{
    const QString text = u8(GetParam());
    const QString broken = split(text, BreakApproach::Text);
    // Whichever form is used, the same form and delimiter must undo the split.
    EXPECT_EQ(unify(split(text, BreakApproach::Text, Cells{}), DEFAULT_DELIMETER, Cells{}), broken);
    EXPECT_EQ(unify(split(text, BreakApproach::Text, Separated{}), DEFAULT_DELIMETER, Separated{}), broken);
    // A unified text is already in one piece, so the delimiter has nothing to join and may be
    // anything.
    EXPECT_EQ(unify(split(text, BreakApproach::Text, Unified{}), u"ignored", Unified{}), broken);
    // Breaking an already broken text changes nothing more.
    EXPECT_EQ(split(broken, BreakApproach::Text), broken);
}

// The empty text and the run of empty paragraphs are the edge cases: joining must add no line
// breaks and lose none.
INSTANTIATE_TEST_SUITE_P(Table, SplitUnifyRoundTrip,
    ::testing::Values(
        "Hi. How are you? Fine.", "One paragraph only", "", "A\n\n\n\nB", "\xF0\x9F\x98\x80 Done! \"Sure.\" Next"));

TEST(Separated, SplitsAtEveryEmptyLine)
{
    // The text is first broken after "Hi." and then cut at the empty line that this puts in.
    EXPECT_EQ(split(u8("Hi. Yes."), BreakApproach::Text, Separated{}), (QStringList{u8("Hi."), u8("Yes.")}));
    EXPECT_EQ(Separated::unify({u8("a"), u8("b")}, DEFAULT_DELIMETER), u8("a\n\nb"));
}

// --- sentence ends ---------------------------------------------------------

struct TerminatedCase {
    const char* text;
    bool terminated;
};

void PrintTo(const TerminatedCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class IsTerminated : public ::testing::TestWithParam<TerminatedCase> { };

TEST_P(IsTerminated, Table)
{
    EXPECT_EQ(TerminatorDetector::isTerminated(u8(GetParam().text)), GetParam().terminated);
}

// A straight or curly closing quote may follow the mark, but a closing guillemet may not. A line
// break counts as an end by itself, so " \n" is terminated, while a blank after the full stop in
// "Hello. " hides it and blanks alone end nothing.
INSTANTIATE_TEST_SUITE_P(Table, IsTerminated,
    ::testing::Values(TerminatedCase{"Hello.", true}, TerminatedCase{"Hello.\"", true}, TerminatedCase{"Hello?'", true},
        TerminatedCase{"Hello!\xE2\x80\x9D", true}, TerminatedCase{"Hello.\xE2\x80\x99", true},
        TerminatedCase{"Wait...", true}, TerminatedCase{"Hello\n", true}, TerminatedCase{"Hi \xF0\x9F\x98\x80", true},
        // The emoji test trims; the terminator test does not.
        TerminatedCase{"Hi \xF0\x9F\x98\x80 \n", true}, TerminatedCase{"Love \xE2\x9D\xA4\xEF\xB8\x8F", true},
        TerminatedCase{"Hello", false}, TerminatedCase{"Hello. ", false}, TerminatedCase{"Hello.\xC2\xBB", false},
        TerminatedCase{"3.5", false}, TerminatedCase{"", false}, TerminatedCase{" \n", true},
        TerminatedCase{"   ", false}));

struct EmojiCase {
    const char* character;
    bool emoji;
};

void PrintTo(const EmojiCase& c, std::ostream* os)
{
    *os << '"' << c.character << '"';
}

class IsEmoji : public ::testing::TestWithParam<EmojiCase> { };

TEST_P(IsEmoji, Table)
{
    EXPECT_EQ(TerminatorDetector::isEmoji(u8(GetParam().character)), GetParam().emoji);
}

// One visible emoji may take several code points: the heart has a variation selector after it, the
// keycap is a digit with two more, and the flag is a pair of regional indicators.
INSTANTIATE_TEST_SUITE_P(Table, IsEmoji,
    ::testing::Values(EmojiCase{"\xF0\x9F\x98\x80", true}, EmojiCase{"\xE2\x9D\xA4\xEF\xB8\x8F", true},
        EmojiCase{"1\xEF\xB8\x8F\xE2\x83\xA3", true}, EmojiCase{"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", true},
        EmojiCase{"\xF0\x9F\xA4\x94", true}, EmojiCase{"a", false}, EmojiCase{".", false}, EmojiCase{"", false}));

struct UnitsCase {
    const char* text;
    // The number of sentence-ending marks, line breaks and emoji runs in the text.
    qsizetype units;
};

void PrintTo(const UnitsCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class CountTerminationUnits : public ::testing::TestWithParam<UnitsCase> { };

TEST_P(CountTerminationUnits, Table)
{
    EXPECT_EQ(TerminatorDetector::countTerminationUnits(u8(GetParam().text)), GetParam().units);
}

// Marks count one by one, so "..." gives 3. Repeats of the same emoji count once, even with blanks
// between them, but a different emoji or a letter in between starts a new unit. That gives 2 for
// two faces and a party popper, and 3 for "Yes!", a face and a full stop.
INSTANTIATE_TEST_SUITE_P(Table, CountTerminationUnits,
    ::testing::Values(UnitsCase{"", 0}, UnitsCase{"Hi. Bye!", 2}, UnitsCase{"Wait... what", 3}, UnitsCase{"a\nb", 1},
        UnitsCase{"\xF0\x9F\x98\x80 \xF0\x9F\x98\x80  \xF0\x9F\x98\x80", 1},
        UnitsCase{"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x8E\x89", 2},
        UnitsCase{"\xF0\x9F\x98\x80 a \xF0\x9F\x98\x80", 2}, UnitsCase{"Yes! \xF0\x9F\x98\x80.", 3}));

} // namespace
