/*
 * Checks the rules for cutting one segment in two, first as free functions and then through the
 * State behind the split sheet. A split time is turned into a proportional character position,
 * moved to the nearest word or punctuation boundary, and the text is divided there. State adds
 * typed and slider times, hand edited parts, validation and reset. It needs no transcript or
 * store, so each test works on plain values.
 */
#include "Screens/Transcript/Models/SegmentSplit.h"

#include <gtest/gtest.h>

// A named namespace keeps the split's names (its State among them) to
// this file when it is compiled in a batch with others.
namespace SegmentSplitTests {
using namespace TranscriptView::SegmentSplit;

// 25 characters, with boundaries at 5, 11, 12, 16, 20 and 24. The expected cuts below depend on
// these positions.
const QString hello = QStringLiteral("Hello world. How are you?");

TEST(SegmentSplit, WorkedCutsSnapToTheNearestBoundary)
{
    struct Case {
        QString text;
        double at;
        const char* before;
        const char* after;
    };
    // With 25 characters over 10 s, 4.4 s gives position 11, which is the boundary before the full
    // stop. 5.0 s gives 12.5 and lands on 12, after it. White space around the cut is dropped from
    // both parts, so "How" starts without a space.
    const Case cases[] = {
        {hello, 5.0, "Hello world.", "How are you?"},
        {hello, 4.4, "Hello world", ". How are you?"},
        {hello, 10.0, "Hello world. How are you", "?"},
        // At the start the first boundary, at the end the last one.
        {hello, 0.0, "Hello", "world. How are you?"},
        {QStringLiteral("Hello world"), 10.0, "Hello", "world"},
        // No boundary at all: the proportional position itself.
        {QStringLiteral("abcdefghij"), 3.0, "abc", "defghij"},
        // A character is what the reader sees: the accented letters and the
        // flag count once each.
        {QStringLiteral("e\u0301e\u0301 \U0001F1EB\U0001F1F7x"), 5.0, "e\u0301e\u0301", "\U0001F1EB\U0001F1F7x"},
    };
    for (const Case& c : cases) {
        const std::optional<Parts> parts = distribute(c.text, QString(), 0, 10, c.at);
        ASSERT_TRUE(parts) << c.at;
        EXPECT_EQ(parts->before, QString::fromUtf8(c.before)) << c.text.toStdString() << " at " << c.at;
        EXPECT_EQ(parts->after, QString::fromUtf8(c.after)) << c.text.toStdString() << " at " << c.at;
    }
    EXPECT_EQ(distribute(QString(), QString(), 0, 10, 5), std::nullopt);
    EXPECT_EQ(nearestBoundary(QStringLiteral("ab cd"), 0), 2);
    // Position 2 is one step from both the comma at 1 and the full stop at 3; a tie goes to the
    // earlier boundary.
    EXPECT_EQ(nearestBoundary(QStringLiteral("a,b.c"), 2), 1);
    EXPECT_EQ(nearestBoundary(QStringLiteral("abc"), 1), std::nullopt);
}

TEST(SegmentSplit, TimeTexts)
{
    // Minutes are not carried into hours: 3725.5 s is 62 * 60 + 5.5. Fractions round to the
    // nearest millisecond, so 0.0005 s becomes .001.
    EXPECT_EQ(formatTime(3725.5), QStringLiteral("62:05.500"));
    EXPECT_EQ(formatTime(0.25), QStringLiteral("0:00.250"));
    EXPECT_EQ(formatTime(0.0005), QStringLiteral("0:00.001"));

    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // Comma and point both work as the decimal mark, and outer white space is ignored. A minus
    // sign covers the minutes only: "-1:30" is -60 + 30 = -30. The last minute count is the
    // largest that fits, since times 60 it gives 9223372036854775800, just under the signed 64-bit
    // limit of 9223372036854775807.
    const Case cases[] = {
        {"1:23.456", 83.456},
        {"1:23", 83},
        {"1:23,5", 83.5},
        {"83,5", 83.5},
        {" 83 ", 83},
        {"\t1:5\n", 65},
        {"-1:30", -30},
        {"1:2:3", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {":5", std::nullopt},
        {"1.5:3", std::nullopt},
        {"1:", std::nullopt},
        {"nan", std::nullopt},
        // Minutes whose seconds do not fit 64 bits, and minutes that do not.
        {"1000000000000000000:00", std::nullopt},
        {"9999999999999999999:00", std::nullopt},
        {"153722867280912930:00", 153722867280912930.0 * 60},
    };
    for (const Case& c : cases) {
        const std::optional<double> parsed = parseTimeInput(QString::fromUtf8(c.text));
        // The fallback is a value no case expects, so a failed parse shows up as a mismatch
        // instead of reading an empty optional.
        if (c.seconds)
            EXPECT_DOUBLE_EQ(parsed.value_or(-1e300), *c.seconds) << c.text;
        else
            EXPECT_EQ(parsed, std::nullopt) << c.text;
    }
}

TEST(SegmentSplit, SliderStepsByDuration)
{
    // Each pair sits on either side of a limit: a duration of exactly 10, 60 or 300 s already
    // takes the larger step.
    const std::pair<double, const char*> cases[] = {
        {9.99, "50ms"}, {10, "100ms"}, {59.9, "100ms"}, {60, "500ms"}, {299, "500ms"}, {300, "1s"}};
    for (const auto& [duration, step] : cases)
        EXPECT_EQ(formatStepSize(sliderStep(duration)), QString::fromUtf8(step)) << duration;
}

TEST(SegmentSplitState, OpensUndistributedAtTheMidpoint)
{
    const State state(hello, 0, 10);
    EXPECT_EQ(state.splitTimeText(), QStringLiteral("0:05.000"));
    // The time starts at the middle, but the whole text stays in the first part until a time is
    // set. The empty second part is what blocks finishing.
    EXPECT_EQ(state.before(), hello);
    EXPECT_EQ(state.after(), QString());
    EXPECT_FALSE(state.canFinish());
}

TEST(SegmentSplitState, TypedTimesAreValidatedAndWrittenBackFormatted)
{
    State state(hello, 0, 10);
    state.setSplitTimeText(QStringLiteral("5"));
    EXPECT_EQ(state.splitTimeText(), QStringLiteral("0:05.000"));
    EXPECT_EQ(state.before(), QStringLiteral("Hello world."));
    EXPECT_EQ(state.after(), QStringLiteral("How are you?"));
    EXPECT_TRUE(state.canFinish());

    struct Case {
        const char* text;
        QString message;
    };
    const QString range = QStringLiteral("Time must be within segment range 0:00.000 \u2013 0:10.000");
    const Case rejected[] = {
        {"1:2:3", formatMessage()},
        {"abc", formatMessage()},
        {"", formatMessage()},
        {"11", range},
        // Either end would leave one part without time.
        {"0", range},
        {"10", range},
    };
    // A rejected entry changes only the validation. The last accepted time, 5.0, and the parts
    // made from it stay, so the cases can run one after another on the same state.
    for (const Case& c : rejected) {
        state.setSplitTimeText(QString::fromUtf8(c.text));
        EXPECT_EQ(state.validationMessage(), c.message) << c.text;
        EXPECT_TRUE(state.showValidation()) << c.text;
        EXPECT_FALSE(state.canFinish()) << c.text;
        EXPECT_EQ(state.splitTime(), 5.0) << c.text;
        EXPECT_EQ(state.before(), QStringLiteral("Hello world.")) << c.text;
    }
    // An accepted time clears the message left by the rejected ones and divides the text again.
    state.setSplitTimeText(QStringLiteral(" 4,4 "));
    EXPECT_EQ(state.splitTime(), 4.4);
    EXPECT_EQ(state.splitTimeText(), QStringLiteral("0:04.400"));
    EXPECT_FALSE(state.showValidation());
    EXPECT_EQ(state.after(), QStringLiteral(". How are you?"));
}

TEST(SegmentSplitState, TypedWordsSurviveTheSliderAndResetStartsOver)
{
    State state(hello, 0, 10);
    state.setSplitTime(5.0004);
    // Settles on whole milliseconds.
    EXPECT_EQ(state.splitTime(), 5.0);
    state.setBefore(QStringLiteral("Hello there world."));
    // Moving the time joins the edited parts and cuts them afresh. "Hello there world. How are
    // you?" has 31 characters, so 2 s of 10 gives about 6, and the nearest boundary is 5, after
    // "Hello".
    state.setSplitTime(2);
    EXPECT_EQ(state.before(), QStringLiteral("Hello"));
    EXPECT_EQ(state.after(), QStringLiteral("there world. How are you?"));
    state.setAfter(QString());
    EXPECT_FALSE(state.canFinish());
    // The end of the range is refused from the slider just as it is when typed.
    state.setSplitTime(10);
    EXPECT_TRUE(state.showValidation());
    EXPECT_FALSE(state.canFinish());

    // Reset drops the typed words and goes back to the original text and the midpoint. Unlike a
    // new State, it also divides the text at once.
    state.reset();
    EXPECT_EQ(state.splitTime(), 5.0);
    EXPECT_FALSE(state.showValidation());
    EXPECT_EQ(state.before(), QStringLiteral("Hello world."));
    EXPECT_EQ(state.after(), QStringLiteral("How are you?"));
}

TEST(SegmentSplitState, AnInvertedOrEmptySegmentNeverFinishes)
{
    // One segment runs backwards and the other has no length, so no time lies strictly inside
    // either.
    for (const auto& [start, end] : {std::pair{10.0, 0.0}, std::pair{5.0, 5.0}}) {
        State state(hello, start, end);
        // Gives both parts some text, so that the time range is the only reason left to refuse.
        state.setAfter(QStringLiteral("more"));
        EXPECT_FALSE(state.canFinish()) << start;
        state.setSplitTimeText(QStringLiteral("5"));
        EXPECT_TRUE(state.showValidation()) << start;
        state.reset();
        EXPECT_FALSE(state.canFinish()) << start;
    }
}

} // namespace SegmentSplitTests
