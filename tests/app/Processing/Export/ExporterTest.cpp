/*
 * Pins down what the Exporter's encoders write, mostly by comparing whole strings, so that one
 * changed space or line break fails a test. A shared example of two segments runs through the
 * plain text, Markdown, HTML, CSV, JSON and subtitle layouts, and parameterised tables cover time
 * codes, wrapping, CSV headers and cue times. Most tests call the static encoders with an Options
 * value; others go through an Exporter object, which hands its content and file extension to a
 * callback. Settings come from an in-memory store and reach the encoders through toConfig. The
 * last tests start one step earlier, with the model's visible segments, and check what
 * Model::exportable makes of them.
 */
#include "Processing/Export/Exporter.h"
#include "Models/TrascribeJob/Transcript/ExportableSegments.h"
#include "Processing/Export/Export.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Models/TrascribeJob/Transcript/Tag.h"
#include "Models/TrascribeJob/Transcript/VisibleSegment.h"
#include "TestSupport/QtPrinters.h"

#include <gmock/gmock.h>

#include <ostream>

#include <cmath>
#include <limits>

using Format = Exporter::Format;
using Segment = Exporter::ExportableSegment;

namespace {

// Each entry holds start, end, text, speaker and label, with times in milliseconds. The speakers
// differ so that every segment opens a new speaker heading, and the times are not whole seconds,
// so a lost or rounded fraction shows in the output. Changing a value here means changing the
// expected text of every worked example.
QList<Segment> workedExample()
{
    return {
        {1500, 4250, QStringLiteral("Hello there."), QStringLiteral("Host"), QStringLiteral("Decision")},
        {4250, 9005, QStringLiteral("Hi, Host."), QStringLiteral("Guest"), QStringLiteral("Question")},
    };
}

Exporter::Options allOnButWrapping()
{
    Exporter::Options options;
    // The other switches for names, labels and times are already on in a default Options, and
    // wrapping is off, so milliseconds are the one thing left to turn on.
    options.showMilliseconds = true;
    return options;
}

// Joins the parts with line feeds and adds none at the end: an empty part stands for a blank line,
// and an expected text built here also asserts that the output has no final line break. The parts
// are read as UTF-8 because some contain a long dash.
QString lines(std::initializer_list<const char*> parts)
{
    QStringList list;
    for (const char* part : parts)
        list.append(QString::fromUtf8(part));
    return list.join(QLatin1Char('\n'));
}

QString textOf(const Exporter::ResultContent& content)
{
    // std::get throws when the content holds the other alternative, so a format that delivers
    // bytes fails its test here instead of being compared as empty text.
    return std::get<QString>(content);
}

} // namespace

TEST(ExporterWorkedExample, PlainTextLayoutsMatchByteForByte)
{
    const auto options = allOnButWrapping();
    // This layout puts a blank line between the speaker heading and the text and has no title. The
    // static variant below takes a project name, writes it first and sets each heading directly
    // above its lines.
    EXPECT_EQ(Exporter::encodePlainText(workedExample(), options),
        lines({"Host:", "", "00:00:01.500 - 00:00:04.250 — Hello there.", "", "Guest:", "",
            "00:00:04.250 - 00:00:09.005 — Hi, Host."}));
    EXPECT_EQ(Exporter::encodeStaticPlainText(workedExample(), QStringLiteral("Weekly sync"), options),
        lines({"Weekly sync", "", "Host:", "00:00:01.500 - 00:00:04.250 — Hello there.", "",
            "Guest:", "00:00:04.250 - 00:00:09.005 — Hi, Host."}));
}

TEST(ExporterWorkedExample, MarkdownMatchesByteForByte)
{
    // Only the time range is set in italics; the dash and the text follow outside the asterisks.
    // The colon belongs to the bold speaker name.
    EXPECT_EQ(Exporter::encodeSegmentsMD(workedExample(), QStringLiteral("Weekly sync"), allOnButWrapping()),
        lines({"# Weekly sync", "", "**Host:**", "", "*00:00:01.500 - 00:00:04.250* — Hello there.", "", "**Guest:**",
            "", "*00:00:04.250 - 00:00:09.005* — Hi, Host."}));
}

TEST(ExporterWorkedExample, HtmlBodyAndWordPageDifferOnlyBeforeTheBody)
{
    const QString html
        = Exporter::encodeSegmentsHTML(workedExample(), QStringLiteral("Weekly sync"), allOnButWrapping());
    // The address is taken from the Exporter so that the expected body follows it when it changes.
    // The assertion stops the test on an empty address, because the comparison would otherwise
    // accept a link that has only its query part.
    const QString address = Exporter::watermarkAddress();
    ASSERT_FALSE(address.isEmpty());
    const QString body
        = QStringLiteral("<p class='title' dir='auto'>Weekly sync</p><p class='speaker' dir='auto'>Host:</p><span "
                         "class='segment' dir='auto'><span class='timestamp'>00:00:01.500 - 00:00:04.250 &mdash; "
                         "</span><span class='text'>Hello there.</span></span><br><p class='speaker' "
                         "dir='auto'>Guest:</p><span class='segment' dir='auto'><span class='timestamp'>00:00:04.250 "
                         "- 00:00:09.005 &mdash; </span><span class='text'>Hi, Host.</span></span><br></div><div "
                         "class='watermark'>Transcribed by <a href='")
        + address + QStringLiteral("?utm_source=export&amp;utm_medium=html-page'>Orvanta</a></div></body></html>");
    // The page is compared from both ends: its opening up to the title, then everything from the
    // closing style tag on. The style rules in between are not compared and can change without
    // touching this test.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">\n    "
                                               "<title>Transcript - Weekly sync</title>\n")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</style>\n</head>\n<body>\n<div>\n") + body)) << html.toStdString();

    // The same body string is expected again, so a change to the body markup has to reach both
    // encoders. Only the opening differs, where the Word page declares the Office namespaces.
    const QString word
        = Exporter::encodeSegmentsDOCX(workedExample(), QStringLiteral("Weekly sync"), allOnButWrapping());
    EXPECT_TRUE(
        word.startsWith(QStringLiteral("<!DOCTYPE html>\n<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                                       "\n      xmlns:w=\"urn:schemas-microsoft-com:office:word\"\n      "
                                       "xmlns=\"http://www.w3.org/TR/REC-html40\">\n<head>")));
    EXPECT_TRUE(word.endsWith(QStringLiteral("</style>\n</head>\n<body>\n<div>\n") + body));
}

TEST(ExporterWorkedExample, CsvAndJsonMatchByteForByte)
{
    // Times are written bare, while speaker and text are quoted even when they hold nothing that
    // needs it. The label has no column here, although labels are switched on.
    EXPECT_EQ(Exporter::encodeCSV(workedExample(), allOnButWrapping()),
        lines({"Start Time,End Time,Speaker,Text", R"(00:00:01.500,00:00:04.250,"Host","Hello there.")",
            R"(00:00:04.250,00:00:09.005,"Guest","Hi, Host.")"}));
    // The keys stand in alphabetical order, not in the order of the segment's fields, with a space
    // on both sides of the colon and two spaces per level.
    EXPECT_EQ(Exporter::encodeJSON(workedExample(), allOnButWrapping()),
        lines({"{", "  \"segments\" : [", "    {", "      \"end_time\" : \"00:00:04.250\",",
            "      \"label\" : \"Decision\",", "      \"speaker\" : \"Host\",",
            "      \"start_time\" : \"00:00:01.500\",", "      \"text\" : \"Hello there.\"", "    },", "    {",
            "      \"end_time\" : \"00:00:09.005\",", "      \"label\" : \"Question\",",
            "      \"speaker\" : \"Guest\",", "      \"start_time\" : \"00:00:04.250\",",
            "      \"text\" : \"Hi, Host.\"", "    }", "  ]", "}"}));
}

TEST(ExporterWorkedExample, SubtitlesMatchByteForByte)
{
    const auto options = allOnButWrapping();
    // The three formats differ in small ways that the strings fix: SRT numbers its cues from 1,
    // has a comma before the milliseconds and ends with a single line feed.
    EXPECT_EQ(Exporter::encodeSRT(workedExample(), options),
        QStringLiteral("1\n00:00:01,500 --> 00:00:04,250\n[Host]: Hello there.\n\n2\n00:00:04,250 --> "
                       "00:00:09,005\n[Guest]: Hi, Host.\n"));
    // VTT has two blank lines before each cue, the first one included, and ends with a blank line.
    EXPECT_EQ(Exporter::encodeVTT(workedExample(), options),
        QStringLiteral("WEBVTT\n\n\n00:00:01.500 --> 00:00:04.250\n[Host]: Hello there.\n\n\n00:00:04.250 --> "
                       "00:00:09.005\n[Guest]: Hi, Host.\n\n"));
    // SBV separates start and end with a comma, has neither header nor numbers, and closes every
    // cue with a blank line, the last one too.
    EXPECT_EQ(Exporter::encodeSBV(workedExample(), options),
        QStringLiteral("00:00:01.500,00:00:04.250\n[Host]: Hello there.\n\n00:00:04.250,00:00:09.005\n[Guest]: Hi, "
                       "Host.\n\n"));
}

// One time with both of its expected spellings, so that each row checks the short and the long
// form together.
struct TimeCodeCase {
    qint64 millis;
    const char* plain;
    const char* withMillis;
};

class TimeCodes : public ::testing::TestWithParam<TimeCodeCase> { };

TEST_P(TimeCodes, AreFormattedWithoutRoundingOrWrapping)
{
    EXPECT_EQ(Exporter::formatTimeCode(GetParam().millis, false), QString::fromLatin1(GetParam().plain));
    EXPECT_EQ(Exporter::formatTimeCode(GetParam().millis, true), QString::fromLatin1(GetParam().withMillis));
}

// 59'999 stays at 00:00:59 because the fraction is cut off, not rounded up to a minute. 3'723'004
// is one hour, two minutes, three seconds and 4 ms, which shows the zero padding. 360'000'000 is a
// hundred hours: the hour field grows to three digits and does not start again after a day. A
// negative time is written as zero.
INSTANTIATE_TEST_SUITE_P(Table, TimeCodes,
    ::testing::Values(TimeCodeCase{0, "00:00:00", "00:00:00.000"}, TimeCodeCase{59'999, "00:00:59", "00:00:59.999"},
        TimeCodeCase{3'723'004, "01:02:03", "01:02:03.004"}, TimeCodeCase{360'000'000, "100:00:00", "100:00:00.000"},
        TimeCodeCase{-1500, "00:00:00", "00:00:00.000"}));

// The name becomes the suffix of the test's name, so it must be unique in the table and made of
// letters, digits or underscores. The width is a double because fractions, NaN and infinity are
// among the inputs.
struct WrapCase {
    const char* name;
    const char* text;
    double max;
    const char* expected;
};

class Wrapping : public ::testing::TestWithParam<WrapCase> { };

TEST_P(Wrapping, BreaksAtWordsAndCutsLongWords)
{
    Exporter::Options options;
    // Wrapping has to be on here, or the rows that expect unchanged text would pass without the
    // width being looked at.
    options.lineWrap = true;
    options.maxCharactersPerLine = GetParam().max;
    EXPECT_EQ(Exporter::wrapText(QString::fromUtf8(GetParam().text), options), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Table, Wrapping,
    ::testing::Values(WrapCase{"exactFit", "alpha beta cc", 10, "alpha beta\ncc"},
        WrapCase{"longWord", "abcdefghijklmnopqrstuvwxy", 10, "abcdefghij\nklmnopqrst\nuvwxy"},
        WrapCase{"lineFeedIsABoundary", "one\ntwo", 80, "one two"}, WrapCase{"spacesOnly", "   \t ", 80, ""},
        // Graphemes, not code units: four flags and accented letters made of two code points.
        WrapCase{"graphemes", "🇫🇷🇩🇪🇮🇹🇪🇸 e\u0301e\u0301", 4, "🇫🇷🇩🇪🇮🇹🇪🇸\ne\u0301e\u0301"},
        WrapCase{"fractionTruncated", "ab cd", 5.9, "ab cd"},
        WrapCase{"belowOneIsOff", "alpha beta", 0.5, "alpha beta"},
        WrapCase{"negativeIsOff", "alpha beta", -3, "alpha beta"},
        WrapCase{"notANumberIsOff", "alpha  beta", std::nan(""), "alpha  beta"},
        WrapCase{"infinityIsOff", "alpha  beta", std::numeric_limits<double>::infinity(), "alpha  beta"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ExporterWrapping, OffLeavesTextAndSpeakerPrefixCountsTowardTheWidth)
{
    Exporter::Options options;
    // With wrapping off even the outer spaces stay, whereas the wrapping path reduces a text of
    // spaces to nothing.
    EXPECT_EQ(Exporter::wrapText(QStringLiteral("  a  "), options), QStringLiteral("  a  "));
    options.lineWrap = true;
    options.maxCharactersPerLine = 10;
    options.showSpeakerNames = true;
    const QList<Segment> segments{{0, 1000, QStringLiteral("hello world"), QStringLiteral("Ann"), {}}};
    // "[Ann]: hello" would be 12 characters against a limit of 10, so the prefix gets a line of
    // its own. "hello world" is 11 and is split as well.
    EXPECT_EQ(Exporter::encodeSRT(segments, options),
        QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n[Ann]:\nhello\nworld\n"));
}

// The three switches that shape the header. "full" decides only about the end time and has an
// effect only while timestamps are on.
struct CsvHeaderCase {
    bool timestamps;
    bool full;
    bool speakers;
    const char* header;
};

class CsvHeaders : public ::testing::TestWithParam<CsvHeaderCase> { };

TEST_P(CsvHeaders, FollowTheOptions)
{
    Exporter::Options options;
    options.showTimestamps = GetParam().timestamps;
    options.showFullTimestamps = GetParam().full;
    options.showSpeakerNames = GetParam().speakers;
    // The segment needs a named speaker: a transcript in which nobody is named loses its speaker
    // column whatever the option says. Only the first line of the result is compared.
    const QString csv = Exporter::encodeCSV({{0, 1000, QStringLiteral("x"), QStringLiteral("Ann"), {}}}, options);
    EXPECT_EQ(csv.section(QLatin1Char('\n'), 0, 0), QString::fromLatin1(GetParam().header));
}

// All eight combinations of the three switches. The rows without timestamps come in pairs with the
// same header, which shows that "full" alone brings no time column back.
INSTANTIATE_TEST_SUITE_P(Table, CsvHeaders,
    ::testing::Values(CsvHeaderCase{true, true, true, "Start Time,End Time,Speaker,Text"},
        CsvHeaderCase{true, true, false, "Start Time,End Time,Text"},
        CsvHeaderCase{true, false, true, "Start Time,Speaker,Text"},
        CsvHeaderCase{true, false, false, "Start Time,Text"}, CsvHeaderCase{false, true, true, "Speaker,Text"},
        CsvHeaderCase{false, false, true, "Speaker,Text"}, CsvHeaderCase{false, true, false, "Text"},
        CsvHeaderCase{false, false, false, "Text"}));

// Start and end in milliseconds, with the timing line expected after they have been corrected.
struct CueCase {
    qint64 start;
    qint64 end;
    const char* timeLine;
};

class Cues : public ::testing::TestWithParam<CueCase> { };

TEST_P(Cues, ZeroLengthAndReversedSegmentsLastTenMilliseconds)
{
    Exporter::Options options;
    // Without names the cue is just number, timing line and text, so the timing line is the only
    // part that varies between rows.
    options.showSpeakerNames = false;
    const QString srt = Exporter::encodeSRT({{GetParam().start, GetParam().end, QStringLiteral("x"), {}, {}}}, options);
    EXPECT_EQ(srt, QStringLiteral("1\n%1\nx\n").arg(QString::fromLatin1(GetParam().timeLine)));
}

// Negative times are raised to zero first, and then an end that is not after the start becomes
// start plus 10 ms. So -400 to -100 becomes 0 to 0 and then 0 to 10, and 5000 to 4000 becomes 5000
// to 5010. In the last row only the start is raised, as the end of 2000 already lies after it.
INSTANTIATE_TEST_SUITE_P(Table, Cues,
    ::testing::Values(CueCase{1000, 1000, "00:00:01,000 --> 00:00:01,010"},
        CueCase{5000, 4000, "00:00:05,000 --> 00:00:05,010"}, CueCase{-400, -100, "00:00:00,000 --> 00:00:00,010"},
        CueCase{-400, 2000, "00:00:00,000 --> 00:00:02,000"}));

TEST(ExporterSubtitles, TextCannotEndItsCueOrForgeMarkup)
{
    Exporter::Options options;
    options.showSpeakerNames = false;
    // The first text mixes all three kinds of line ending with blank lines, a line holding only a
    // space, and a line that looks like a timing line. In SRT a blank line closes a cue, so
    // without cleaning, the rest of this text would be read as cue 3.
    const QList<Segment> segments{
        {0, 1000, QStringLiteral("<b>bold</b> & 1 < 2 -->\r\n\r\n3\r00:00:09,000 --> 00:00:10,000\n \nforged"), {}, {}},
        {2000, 3000, QStringLiteral("second"), {}, {}},
    };
    // Line endings become single line feeds and blank lines vanish. A zero-width space after the
    // "<" of a tag and before each arrow breaks the markup without visibly changing the text. The
    // "<" in "1 < 2" opens no tag and is left alone.
    EXPECT_EQ(Exporter::encodeSRT(segments, options),
        QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n<\u200Bb>bold<\u200B/b> & 1 < 2 \u200B-->\n3\n00:00:09,000 "
                       "\u200B--> 00:00:10,000\nforged\n\n2\n00:00:02,000 --> 00:00:03,000\nsecond\n"));
    // VTT uses character entities instead of zero-width spaces, and here every "<" is replaced,
    // including the one in "1 < 2".
    EXPECT_EQ(Exporter::encodeVTT(segments.mid(0, 1), options),
        QStringLiteral("WEBVTT\n\n\n00:00:00.000 --> 00:00:01.000\n&lt;b&gt;bold&lt;/b&gt; &amp; 1 &lt; 2 --&gt;\n3\n"
                       "00:00:09,000 --&gt; 00:00:10,000\nforged\n\n"));
    // A segment without text has no cue, which would be a timing line alone.
    EXPECT_EQ(Exporter::encodeSBV({{0, 1000, QString(), {}, {}}, {1000, 2000, QStringLiteral("b"), {}, {}}}, options),
        QStringLiteral("00:00:01.000,00:00:02.000\nb\n\n"));
    // With no segments SRT and SBV give an empty text, while VTT keeps its header.
    EXPECT_EQ(Exporter::encodeSRT({}, options), QString());
    EXPECT_EQ(Exporter::encodeVTT({}, options), QStringLiteral("WEBVTT\n\n"));
    EXPECT_EQ(Exporter::encodeSBV({}, options), QString());
}

// A transcript without speakers (every segment "Unknown", as a job that never
// had speakers detected) is written without a speaker heading, column, field
// or prefix in every text format; one named speaker brings them all back,
// "Unknown" with them for the segments without one.
class SpeakerlessTranscript : public ::testing::TestWithParam<Format> {
protected:
    // Runs the whole object path and returns the text. The callback writes to a local variable
    // that is read right after exportDocument, so this relies on the callback having run by then.
    // It can serve only formats whose content is text.
    static QString exported(const QList<Segment>& segments)
    {
        QString text;
        Exporter(segments, Exporter::Options{})
            .usingFormat(GetParam())
            .withProjectName(QStringLiteral("Notes"))
            .exportDocument([&](const Exporter::ResultContent& content, const QString&) { text = textOf(content); });
        return text;
    }
};

TEST_P(SpeakerlessTranscript, GetsNoSpeakerLabels)
{
    const QString unknown = Model::Tag::unknownName();
    QList<Segment> segments{{1000, 2000, QStringLiteral("first words"), unknown, {}},
        {2000, 3000, QStringLiteral("more words"), unknown, {}}};
    const QString without = exported(segments);
    EXPECT_THAT(without.toStdString(), ::testing::HasSubstr("first words"));
    EXPECT_THAT(without.toStdString(), ::testing::Not(::testing::HasSubstr("Unknown")));
    // The match is case-sensitive. It catches the CSV column title, while a lower-case "speaker"
    // in the HTML style rules would not count.
    EXPECT_THAT(without.toStdString(), ::testing::Not(::testing::HasSubstr("Speaker")));

    // Only the second segment gets a name. The first keeps the unknown one, which must now appear
    // in the output too.
    segments[1].tag = QStringLiteral("Ann");
    const QString with = exported(segments);
    EXPECT_THAT(with.toStdString(), ::testing::HasSubstr("Ann"));
    EXPECT_THAT(with.toStdString(), ::testing::HasSubstr("Unknown"));
}

// The file extension doubles as the test's name. DOCX is not in the list because it delivers
// bytes, which textOf cannot read.
INSTANTIATE_TEST_SUITE_P(EveryTextFormat, SpeakerlessTranscript,
    ::testing::Values(
        Format::txt, Format::csv, Format::json, Format::srt, Format::sbv, Format::vtt, Format::html, Format::md),
    [](const auto& info) { return Exporter::ext(info.param).toStdString(); });

TEST(ExporterPlainText, TheWizardsTextAndWordPageOfASpeakerlessTranscriptHaveNoHeading)
{
    const QList<Segment> segments{{1000, 2000, QStringLiteral("first words"), Model::Tag::unknownName(), {}}};
    const Exporter::Options options;
    // The title and its blank line remain, and the text follows with no heading between. The times
    // have no fraction because milliseconds are off by default.
    EXPECT_EQ(Exporter::encodeStaticPlainText(segments, QStringLiteral("Notes"), options),
        QStringLiteral("Notes\n\n00:00:01 - 00:00:02 — first words"));
    // This encoder returns the Word page as text, so it can be searched, unlike the packed bytes
    // that an export in the docx format hands out.
    EXPECT_THAT(Exporter::encodeSegmentsDOCX(segments, QStringLiteral("Notes"), options).toStdString(),
        ::testing::Not(::testing::HasSubstr("Unknown")));
}

TEST(ExporterPlainText, UntimedOnlyWhenEverySegmentHasZeroLength)
{
    const QList<Segment> untimed{
        {0, 0, QStringLiteral("one"), QStringLiteral("A"), {}}, {0, 0, QStringLiteral("two"), QStringLiteral("B"), {}}};
    Exporter::Options options;
    // When every segment runs from 0 to 0, speakers and times are both left out although the
    // options ask for them. Plain text still puts a blank line between segments; the static layout
    // does not.
    EXPECT_EQ(Exporter::encodePlainText(untimed, options), QStringLiteral("one\n\ntwo"));
    EXPECT_EQ(Exporter::encodeStaticPlainText(untimed, QStringLiteral("P"), options), QStringLiteral("P\n\none\ntwo"));

    // A real transcript whose last segment happens to have zero length keeps its speakers and times.
    const QList<Segment> timed{{0, 1000, QStringLiteral("one"), QStringLiteral("A"), {}},
        {2000, 2000, QStringLiteral("two"), QStringLiteral("B"), {}}};
    // Only the second segment has zero length, so the list counts as timed. Its range is written
    // as it is, 00:00:02 to 00:00:02, without the extra 10 ms that subtitle cues get.
    EXPECT_EQ(Exporter::encodePlainText(timed, options),
        QStringLiteral("A:\n\n00:00:00 - 00:00:01 — one\n\nB:\n\n00:00:02 - 00:00:02 — two"));
    // Zero length is not enough: a segment from 1 to 1 has a position in time, so the list is not
    // untimed. An empty list is not untimed either.
    const QList<Segment> startsLater{{1, 1, QStringLiteral("one"), QStringLiteral("A"), {}}};
    EXPECT_FALSE(Exporter::isUntimed(startsLater));
    EXPECT_FALSE(Exporter::isUntimed({}));
}

TEST(ExporterPlainText, SpeakerRunsAndEmptyLists)
{
    Exporter::Options options;
    options.showTimestamps = false;
    // Ann speaks twice in a row and again after Bo. Headings follow runs of the same speaker, so
    // her two adjoining segments share one and her return gets a new one.
    const QList<Segment> segments{{0, 1, QStringLiteral("a"), QStringLiteral("Ann"), {}},
        {1, 2, QStringLiteral("b"), QStringLiteral("Ann"), {}}, {2, 3, QStringLiteral("c"), QStringLiteral("Bo"), {}},
        {3, 4, QStringLiteral("d"), QStringLiteral("Ann"), {}}};
    EXPECT_EQ(Exporter::encodeStaticPlainText(segments, QString(), options),
        QStringLiteral("Ann:\na\nb\n\nBo:\nc\n\nAnn:\nd"));
    // An empty project name still leaves a "# " line in Markdown, whereas the static text above
    // drops its title altogether.
    EXPECT_EQ(Exporter::encodeSegmentsMD(segments, QString(), options),
        QStringLiteral("# \n\n**Ann:**\n\na\n\nb\n\n**Bo:**\n\nc\n\n**Ann:**\n\nd"));

    EXPECT_EQ(Exporter::encodePlainText({}, options), QString());
    // Without segments the static text keeps the blank line after its title, while Markdown is
    // trimmed at the end: "# P" has no trailing break, and an empty name leaves a bare "#".
    EXPECT_EQ(Exporter::encodeStaticPlainText({}, QStringLiteral("P"), options), QStringLiteral("P\n\n"));
    EXPECT_EQ(Exporter::encodeSegmentsMD({}, QStringLiteral("P"), options), QStringLiteral("# P"));
    EXPECT_EQ(Exporter::encodeSegmentsMD({}, QString(), options), QStringLiteral("#"));
    options.showProjectName = false;
    EXPECT_EQ(Exporter::encodeSegmentsMD({}, QStringLiteral("P"), options), QString());
}

TEST(ExporterMarkdown, EscapesMarkupButLeavesPlainPunctuation)
{
    Exporter::Options options;
    options.showTimestamps = false;
    // The first line holds marks that matter anywhere in a line, the later ones marks that matter
    // only at its start. The speaker name brings a full stop that must stay unescaped, unlike the
    // one in "1. one".
    const QList<Segment> segments{
        {0, 1, QStringLiteral("*a* _b_ `c` [d](e) <b>&amp; | ~x~ #1\n# head\n- item\n1. one\n==\n   +x"),
            QStringLiteral("Dr. *Who*"), {}},
    };
    // Brackets are escaped but parentheses are not, and of "==" only the first sign is. A line
    // break inside a segment becomes a backslash before the line feed, Markdown's hard break, and
    // leading spaces are dropped. In the title a line break turns into a space, since a heading is
    // a single line.
    EXPECT_EQ(Exporter::encodeSegmentsMD(segments, QStringLiteral("Plan #2\nnext"), options),
        QStringLiteral("# Plan \\#2 next\n\n**Dr. \\*Who\\*:**\n\n\\*a\\* \\_b\\_ \\`c\\` \\[d\\](e) \\<b\\>\\&amp; "
                       "\\| \\~x\\~ \\#1\\\n\\# head\\\n\\- item\\\n1\\. one\\\n\\==\\\n\\+x"));
}

TEST(ExporterHtml, TextsAreEscapedAndTitlesFollowTheName)
{
    Exporter::Options options;
    options.showSpeakerNames = false;
    options.showTimestamps = false;
    const QList<Segment> segments{{0, 1, QStringLiteral("<i>x</i> & \"q\"\nnext"), QStringLiteral("<S>"), {}}};
    const QString html = Exporter::encodeSegmentsHTML(segments, QStringLiteral("A&B"), options);
    EXPECT_THAT(html.toStdString(), ::testing::HasSubstr("<title>Transcript - A&amp;B</title>"));
    // In body text the double quotes and the line feed stay as they are; only the angle brackets
    // and the ampersand become entities.
    EXPECT_THAT(html.toStdString(),
        ::testing::HasSubstr("<span class='segment' dir='auto'><span class='text'>&lt;i&gt;x&lt;/i&gt; &amp; "
                             "\"q\"\nnext</span></span><br>"));

    // Three line feeds shrink to two. The last argument turns the heading on, which is then
    // written even for an empty name, while the page title loses its trailing space.
    const QString fullText = Exporter::encodeFullTextHTML(QStringLiteral("a\n\n\nb<"), QString(), true);
    EXPECT_THAT(fullText.toStdString(), ::testing::HasSubstr("<title>Transcript -</title>"));
    EXPECT_THAT(fullText.toStdString(),
        ::testing::HasSubstr("<h3 dir=\"auto\"></h3>\n    <div class=\"text\" dir=\"auto\">a\n\nb&lt;</div>"));
    EXPECT_THAT(Exporter::encodeFullTextHTML(QStringLiteral("t"), QStringLiteral("N"), false).toStdString(),
        ::testing::Not(::testing::HasSubstr("<h3>")));
}

TEST(ExporterCsv, QuotesAndDefusesFormulas)
{
    Exporter::Options options;
    options.showTimestamps = false;
    // The texts and names start with the characters that can make a spreadsheet read a cell as a
    // formula, tab and carriage return among them. The second row tests plain quoting instead.
    const QList<Segment> segments{
        {0, 1, QStringLiteral("=1+1"), QStringLiteral("@who"), {}},
        {0, 1, QStringLiteral("say \"hi\", then\nleave"), QStringLiteral("A \"B\""), {}},
        {0, 1, QStringLiteral("-5"), QStringLiteral("+x"), {}},
        {0, 1, QStringLiteral("\tt"), QStringLiteral("\rr"), {}},
    };
    // The apostrophe goes inside the quotes, before the first character, and "-5" gets one as well
    // although it is a number. Inner quotes are doubled, and commas and line feeds stay inside the
    // quoted field.
    EXPECT_EQ(Exporter::encodeCSV(segments, options),
        QStringLiteral(
            "Speaker,Text\n\"'@who\",\"'=1+1\"\n\"A \"\"B\"\"\",\"say \"\"hi\"\", then\nleave\"\n\"'+x\",\"'-5\"\n"
            "\"'\rr\",\"'\tt\""));
}

TEST(ExporterJson, EscapesControlsSlashesAndLoneSurrogates)
{
    Exporter::Options options;
    options.showTimestamps = false;
    options.showSpeakerNames = false;
    QString text = QStringLiteral("a/b \"q\" \\ \n\t\x01 é 😀 ");
    // Half of a surrogate pair cannot be written as an escape in a string literal, so it is
    // appended as a single code unit.
    text += QChar(0xD800);
    const QList<Segment> segments{{0, 1, text, {}, QStringLiteral("L")}, {0, 1, QStringLiteral("x"), {}, {}}};
    EXPECT_EQ(Exporter::encodeJSON(segments, options),
        QStringLiteral(
            "{\n  \"segments\" : [\n    {\n      \"label\" : \"L\",\n      \"text\" : \"a\\/b \\\"q\\\" \\\\ "
            "\\n\\t\\u0001 é 😀 \uFFFD\"\n    },\n    {\n      \"text\" : \"x\"\n    }\n  ]\n}"));
    options.showLabels = false;
    EXPECT_THAT(Exporter::encodeJSON(segments, options).toStdString(), ::testing::Not(::testing::HasSubstr("label")));
}

TEST(ExporterObject, ExportsEachFormatThroughItsEncoder)
{
    const QList<Segment> segments = workedExample();
    auto store = SettingsStore::inMemory();
    SettingsSections::Export settings(*store);
    // Differs from the default, so an exporter that ignored its settings would write other time
    // codes than the encoders called below.
    settings.setShowMilliseconds(true);

    int calls = 0;
    // Without usingFormat there is nothing to encode, and the callback is not run at all instead
    // of being given empty content.
    Exporter(segments, settings).exportDocument([&](const auto&, const QString&) { ++calls; });
    EXPECT_EQ(calls, 0) << "no format, no call";

    for (const Format format : Exporter::allFormats()) {
        // An optional tells a callback that never ran from one that delivered an empty text, and
        // it is asserted before it is read.
        std::optional<Exporter::ResultContent> content;
        QString extension;
        Exporter exporter(segments, settings);
        exporter.usingFormat(format).withProjectName(QStringLiteral("Weekly sync"));
        if (format == Format::pdf)
            continue; // needs fonts; covered with the readers
        exporter.exportDocument([&](const Exporter::ResultContent& c, const QString& e) {
            content = c;
            extension = e;
        });
        ASSERT_TRUE(content);
        EXPECT_EQ(extension, Exporter::ext(format));
        const Exporter::Options options = Exporter::toConfig(settings);
        // There is no default branch, so compilers that check enum switches can point out a format
        // added later.
        switch (format) {
        case Format::txt:
            EXPECT_EQ(textOf(*content), Exporter::encodePlainText(segments, options));
            break;
        case Format::md:
            EXPECT_EQ(textOf(*content), Exporter::encodeSegmentsMD(segments, QStringLiteral("Weekly sync"), options));
            break;
        case Format::html:
            EXPECT_EQ(
                textOf(*content), Exporter::encodeSegmentsHTML(segments, QStringLiteral("Weekly sync"), settings));
            break;
        case Format::docx:
            // A DOCX file is a ZIP archive, and these four bytes open its first entry.
            EXPECT_TRUE(std::get<QByteArray>(*content).startsWith("PK\x03\x04"));
            break;
        case Format::csv:
            EXPECT_EQ(textOf(*content), Exporter::encodeCSV(segments, options));
            break;
        case Format::json:
            EXPECT_EQ(textOf(*content), Exporter::encodeJSON(segments, options));
            break;
        case Format::srt:
        case Format::sbv:
        case Format::vtt:
            // The exact subtitle texts are compared in other tests; here it is enough that each
            // format yields some text.
            EXPECT_FALSE(textOf(*content).isEmpty());
            break;
        case Format::pdf:
            break;
        }
    }
}

TEST(ExporterFormats, RawValuesExtensionsAndContentTypes)
{
    // Collects the extensions to fix the order of allFormats as well as its members. Each
    // extension must also lead back to its format, because it serves as the raw value.
    QStringList raw;
    for (const Format format : Exporter::allFormats()) {
        raw.append(Exporter::ext(format));
        EXPECT_EQ(Exporter::formatFromRawValue(Exporter::ext(format)), format);
    }
    EXPECT_EQ(raw.join(QLatin1Char(',')), QStringLiteral("txt,csv,json,srt,sbv,vtt,pdf,html,md,docx"));
    // The lookup is case-sensitive and takes whole names only, so "doc" does not match "docx".
    EXPECT_FALSE(Exporter::formatFromRawValue(QStringLiteral("TXT")));
    EXPECT_FALSE(Exporter::formatFromRawValue(QStringLiteral("doc")));

    for (const Format format : {Format::txt, Format::srt, Format::sbv, Format::vtt, Format::md})
        EXPECT_EQ(Exporter::contentType(format), UTType::plainText());
    EXPECT_EQ(Exporter::contentType(Format::csv), UTType::commaSeparatedText());
    EXPECT_EQ(Exporter::contentType(Format::json), UTType::json());
    EXPECT_EQ(Exporter::contentType(Format::pdf), UTType::pdf());
    EXPECT_EQ(Exporter::contentType(Format::html), UTType::html());
    EXPECT_EQ(Exporter::contentType(Format::docx).identifier(),
        QStringLiteral("org.openxmlformats.wordprocessingml.document"));
}

TEST(ExporterOptions, ComeFromTheExportSettingsOneToOne)
{
    auto store = SettingsStore::inMemory();
    SettingsSections::Export settings(*store);
    // A new store holds no values, so these are the defaults of the settings themselves.
    const Exporter::Options defaults = Exporter::toConfig(settings);
    EXPECT_TRUE(defaults.showProjectName && defaults.showSpeakerNames && defaults.showLabels && defaults.showTimestamps
        && defaults.showFullTimestamps);
    EXPECT_FALSE(defaults.showMilliseconds || defaults.lineWrap);
    EXPECT_EQ(defaults.maxCharactersPerLine, 80);

    // Some settings change and others stay, so a value copied into the wrong option, or a reset of
    // the untouched ones, would show below.
    settings.setShowProjectName(false);
    settings.setShowLabels(false);
    settings.setShowFullTimestamps(false);
    settings.setLineWrap(true);
    settings.setMaxCharactersPerLine(42);
    const Exporter::Options changed = Exporter::toConfig(settings);
    EXPECT_FALSE(changed.showProjectName || changed.showLabels || changed.showFullTimestamps);
    EXPECT_TRUE(changed.showSpeakerNames && changed.showTimestamps && changed.lineWrap);
    EXPECT_EQ(changed.maxCharactersPerLine, 42);
}

TEST(ExporterTranscript, VisibleSegmentsExportWithSpeakerNamesAndLabelRawValues)
{
    // The test keeps its own pointer to the tag that the first segment holds, which lets it rename
    // the speaker later.
    const auto alice = std::make_shared<Model::Tag>(QUuid::createUuid(), QStringLiteral("Alice"));
    const QList<Model::VisibleSegmentPtr> segments{
        std::make_shared<Model::VisibleSegment>(QStringLiteral("A"), 1500, 4250, QStringLiteral("Hello there."), alice,
            Model::VisibleSegment::Label::actionItem, QStringLiteral("a comment"), nullptr, std::nullopt),
        std::make_shared<Model::VisibleSegment>(QStringLiteral("B"), 4250, 9005, QStringLiteral("Hi."), nullptr,
            std::nullopt, std::nullopt, nullptr, std::nullopt),
    };
    const QList<Segment> exported = Model::exportable(segments);
    ASSERT_EQ(exported.size(), 2);
    EXPECT_EQ(exported.at(0).startTimeMillis, 1500);
    EXPECT_EQ(exported.at(0).endTimeMillis, 4250);
    EXPECT_EQ(exported.at(0).text, QStringLiteral("Hello there."));
    EXPECT_EQ(exported.at(0).tag, QStringLiteral("Alice"));
    // The label arrives as its readable text, not as the name of the enum value.
    EXPECT_EQ(exported.at(0).label, QStringLiteral("Action Item"));
    // A segment without a tag gets the unknown speaker's name, whereas a missing label stays
    // missing.
    EXPECT_EQ(exported.at(1).tag, Model::Tag::unknownName());
    EXPECT_FALSE(exported.at(1).label);

    // A rename shows in the next export: the speaker is read, not copied.
    alice->setContent(QStringLiteral("Alicia"));
    EXPECT_EQ(Model::exportable(*segments.at(0)).tag, QStringLiteral("Alicia"));
}

// A segment with the transcript's "Unknown" tag and one with no tag both
// reach the exporter as its own unknown speaker, so neither is written as a
// speaker heading.
TEST(ExporterTranscript, TheUnknownTagAndNoTagExportAsTheExportersUnknownSpeaker)
{
    const auto unknown = std::make_shared<Model::Tag>(QUuid::createUuid(), Model::Tag::unknownName());
    const QList<Model::VisibleSegmentPtr> segments{
        std::make_shared<Model::VisibleSegment>(QStringLiteral("A"), 0, 1000, QStringLiteral("One."), unknown,
            std::nullopt, std::nullopt, nullptr, std::nullopt),
        std::make_shared<Model::VisibleSegment>(QStringLiteral("B"), 1000, 2000, QStringLiteral("Two."), nullptr,
            std::nullopt, std::nullopt, nullptr, std::nullopt),
    };
    const QList<Segment> exported = Model::exportable(segments);
    ASSERT_EQ(exported.size(), 2);
    // The model and the exporter each have their own name for the unknown speaker. The two must
    // stay equal, or segments without a speaker would be given a heading.
    EXPECT_EQ(exported.at(0).tag, Exporter::unknownSpeaker());
    EXPECT_EQ(exported.at(1).tag, Exporter::unknownSpeaker());
    Exporter::Options options;
    options.showSpeakerNames = true;
    // The option is on, so the answer rests on the tags alone: nobody is named, and no speakers
    // are written.
    EXPECT_FALSE(Exporter::writesSpeakers(exported, options));
}
