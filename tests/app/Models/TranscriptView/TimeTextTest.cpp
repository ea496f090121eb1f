/*
 * Turns milliseconds into clock text, reads such text back, and judges whether a typed time may
 * replace one end of a segment. The tests walk tables of inputs and name the failing input beside
 * the mismatch. The functions take plain values, so no job, settings or display is needed.
 */
#include "Screens/Transcript/Models/TimeText.h"

#include <gtest/gtest.h>

using namespace TranscriptView;

TEST(TimeText, DisplaysWholeSecondsWithHoursFromTheHourOn)
{
    // Leftover milliseconds are cut off, not rounded: 12'999 shows as 00:12. The hour field is not
    // wrapped into days, so 443'045 seconds is 123 hours, 4 minutes and 5 seconds.
    const std::pair<std::int64_t, const char*> cases[] = {
        {12'999, "00:12"},
        {3'599'999, "59:59"},
        {3'600'000, "01:00:00"},
        {443'045'000, "123:04:05"},
        {5'000, "00:05"},
        {754'000, "12:34"},
    };
    for (const auto& [millis, text] : cases)
        EXPECT_EQ(TimeText::display(millis), QString::fromUtf8(text)) << millis;
}

TEST(TimeText, ReadsColonSeparatedWholeNumbersWithOneLeadingSign)
{
    // A leading sign covers the whole value: -1:30 is -(60 + 30) seconds. A field above 59 carries
    // over, as 0:75 does, while a first field of ten digits is refused.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"1:30", 90'000},
        {"01:02:03", 3'723'000},
        {"0:75", 75'000},
        {"-0:05", -5'000},
        {"-1:30", -90'000},
        {"+1:30", 90'000},
        {"1:-30", std::nullopt},
        {"1:+30", std::nullopt},
        {"90", std::nullopt},
        {"1:30.5", std::nullopt},
        {"1::30", std::nullopt},
        {":30", std::nullopt},
        {"1:", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {" 1:30", std::nullopt},
        {"1:30 ", std::nullopt},
        {"-:30", std::nullopt},
        {"1234567890:00", std::nullopt},
        {"999999999:59:59", (999'999'999LL * 3600 + 59 * 60 + 59) * 1000},
        {"١:٣٠", std::nullopt},
    };
    for (const auto& [text, millis] : cases)
        EXPECT_EQ(TimeText::parse(QString::fromUtf8(text)), millis) << text;
}

TEST(TimeText, JudgesATypedTimeAgainstTheSegment)
{
    struct Case {
        TimeText::End which;
        const char* typed;
        std::optional<std::int64_t> value;
        const char* error;
    };
    // The segment runs from 12,345 to 20,000 ms.
    const Case cases[] = {
        // Return on the field as it was opened keeps the milliseconds.
        {TimeText::End::start, "00:12", std::nullopt, ""},
        {TimeText::End::start, "0:12", 12'000, ""},
        {TimeText::End::start, "0:00", 0, ""},
        {TimeText::End::start, "1:30.5", std::nullopt, "Invalid time format"},
        {TimeText::End::start, "-0:05", std::nullopt, "Start time cannot be negative"},
        {TimeText::End::start, "0:20", std::nullopt, "Start time must be before end time"},
        {TimeText::End::end, "0:12", std::nullopt, "End time must be after start time"},
        {TimeText::End::end, "00:20", std::nullopt, ""},
        {TimeText::End::end, "5:00", 300'000, ""},
    };
    for (const Case& c : cases) {
        // An empty value with an empty error means no change. "00:12" equals the displayed form of
        // 12'345 and keeps it, while "0:12" differs and gives 12'000. Equal ends are refused: a
        // start of 0:20 meets the end at 20'000.
        const TimeText::Verdict verdict = TimeText::judge(c.which, QString::fromUtf8(c.typed), 12'345, 20'000);
        EXPECT_EQ(verdict.value, c.value) << c.typed;
        EXPECT_EQ(verdict.error, QString::fromUtf8(c.error)) << c.typed;
    }
}
