/*
 * Checks the two stages that turn a stream of bytes into server-sent events: LineReader cuts the
 * bytes into decoded lines, and SSEStreamAdapter gathers such lines into blocks of event name and
 * data. The adapter is tried both ways it can be used, line by line with a block taken at each
 * blank line, and through parse() on a whole text. The tables hold the inputs, and each
 * parameterised test applies one procedure to its rows.
 */
#include "Transport/LineReader.h"
#include "Transport/SSEStreamAdapter.h"

#include "Karvex/Error.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Karvex::LineReader;
using Block = Karvex::SSEStreamAdapter::Block;

Block block(std::optional<QString> event, const QString& data)
{
    return Block{std::move(event), data};
}

// Returns the lines that a stream of these pieces yields. A line left without its line feed comes
// only from finish(), which gives nothing when the bytes end in a line feed, so one terminated
// line is not followed by an empty one.
QStringList readAll(LineReader& reader, const QList<QByteArray>& pieces)
{
    QStringList lines;
    for (const QByteArray& piece : pieces)
        lines += reader.feed(piece);
    if (std::optional<QString> last = reader.finish())
        lines.append(*last);
    return lines;
}

struct LinesCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
};

void PrintTo(const LinesCase& c, std::ostream* os)
{
    *os << c.name;
}

class KarvexLineReader : public ::testing::TestWithParam<LinesCase> { };

// Whole, and one byte at a time: where the pieces fall changes nothing.
TEST_P(KarvexLineReader, CutsOnLineFeedBytesBeforeDecoding)
{
    const LinesCase& c = GetParam();
    LineReader whole;
    EXPECT_EQ(readAll(whole, {c.bytes}), c.lines);
    // Single bytes split every multi-byte character, so decoding has to wait for the end of the
    // line; decoding each piece alone would turn the bytes E3 81 93 into replacement characters.
    QList<QByteArray> bytes;
    for (const char byte : c.bytes)
        bytes.append(QByteArray(1, byte));
    LineReader single;
    EXPECT_EQ(readAll(single, bytes), c.lines);
}

// Only a line feed ends a line, and a single carriage return before it, or at the very end of the
// bytes, is dropped. Some literals are written in two parts because a hex escape takes in every
// hex digit after it: the b that follows \xff would otherwise be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(Cases, KarvexLineReader,
    ::testing::Values(LinesCase{"BlankLineKept", "a\n\nb\n", {"a", "", "b"}}, LinesCase{"CrLf", "a\r\n", {"a"}},
        LinesCase{"OnlyOneCrDropped", "a\r\r\n", {"a\r"}}, LinesCase{"LoneCrIsNoBreak", "a\rb\n", {"a\rb"}},
        LinesCase{"LastLineWithoutLf", "a\nlast", {"a", "last"}},
        LinesCase{"LastLineCrDropped", "a\nlast\r", {"a", "last"}}, LinesCase{"Nothing", "", {}},
        LinesCase{"OneLf", "\n", {""}}, LinesCase{"TwoCrLf", "\r\n\r\n", {"", ""}},
        LinesCase{"BadByteOnlyInItsLine",
            "a\xff"
            "b\nc\n",
            {QStringLiteral("a\ufffdb"), "c"}},
        // One replacement character per byte of the cut-off character.
        LinesCase{"TruncatedCharacterAtEnd", "ok\n\xe3\x81", {"ok", QStringLiteral("\ufffd\ufffd")}},
        LinesCase{"Japanese", "data: \xe3\x81\x93\xe3\x82\x93\xe3\x81\xab\xe3\x81\xa1\xe3\x81\xaf\r\n",
            {QStringLiteral("data: \u3053\u3093\u306b\u3061\u306f")}},
        LinesCase{"LineSeparatorIsNoBreak",
            "a\xe2\x80\xa8"
            "b\n",
            {QStringLiteral("a\u2028b")}}),
    [](const ::testing::TestParamInfo<LinesCase>& info) { return std::string(info.param.name); });

class KarvexLineReaderBound : public ::testing::TestWithParam<qsizetype> { };

TEST_P(KarvexLineReaderBound, ALineOverTheBoundFailsAndNothingIsHeldAfter)
{
    const qsizetype bound = GetParam();
    // The two halves must fill the bound exactly, so the bound has to be even: 32 + 32 makes 64,
    // and the next byte, the 65th, is the one that fails although no line feed has come.
    const QByteArray half(bound / 2, 'x');
    LineReader reader(bound);
    EXPECT_EQ(reader.maxLineBytes(), bound);
    EXPECT_TRUE(reader.feed(half).isEmpty());
    EXPECT_TRUE(reader.feed(half).isEmpty());
    EXPECT_THROW(reader.feed("y"), Karvex::Error);
    EXPECT_TRUE(reader.pending().isEmpty());
    // A line of exactly the bound is still a line, however it arrived.
    LineReader exact(bound);
    exact.feed(half);
    exact.feed(half);
    // The line feed itself does not count towards the bound. value(0) gives an empty string when
    // no line came back, so a missing line fails the comparison and nothing is read out of range.
    EXPECT_EQ(exact.feed("\n").value(0).size(), bound);
    LineReader whole(bound);
    EXPECT_EQ(whole.feed(QByteArray(QByteArray(bound, 'z') + "\n")).value(0).size(), bound);
    LineReader wholeAndOver(bound);
    EXPECT_THROW(wholeAndOver.feed(QByteArray("a\n" + QByteArray(bound + 1, 'z') + "\nb\n")), Karvex::Error);
    EXPECT_TRUE(wholeAndOver.pending().isEmpty());
}

// The reader the engines use by default, and a short bound as tests set it.
INSTANTIATE_TEST_SUITE_P(Bounds, KarvexLineReaderBound,
    ::testing::Values(Karvex::AnswerLimits::defaultLineBytes, qsizetype(64)));

struct EventsCase {
    const char* name;
    QStringList lines; // as the line reader gives them
    QList<Block> blocks; // what an engine consuming at blank lines gets
};

void PrintTo(const EventsCase& c, std::ostream* os)
{
    *os << c.name;
}

class KarvexEventAssembler : public ::testing::TestWithParam<EventsCase> { };

// Drives the adapter by hand: a non-empty line is added, and a blank line asks for the block
// collected so far. Lines with nothing to report, such as comments and ids, give no block at all.
TEST_P(KarvexEventAssembler, BlocksEndAtBlankLinesAndKeepOnlyEventAndData)
{
    Karvex::SSEStreamAdapter adapter;
    QList<Block> blocks;
    for (const QString& line : GetParam().lines) {
        if (!line.isEmpty()) {
            adapter.append(line);
        } else if (std::optional<Block> done = adapter.consumeCompletedBlock()) {
            blocks.append(*done);
            // Consumed once only.
            EXPECT_EQ(adapter.consumeCompletedBlock(), std::nullopt);
        }
    }
    EXPECT_EQ(blocks, GetParam().blocks);
    // The same lines as one text give the same blocks, after a last blank line.
    EXPECT_EQ(Karvex::SSEStreamAdapter::parse(GetParam().lines.join(u'\n') + u"\n\n"), GetParam().blocks);
}

// A block exists once an event or data line was seen, even a data line with no value. Values lose
// white space at both ends, no-break spaces included, and field names must match exactly, so a
// space before the colon makes the line ignored. A repeated event line replaces the name, while
// repeated data lines are joined with a line feed.
INSTANTIATE_TEST_SUITE_P(Cases, KarvexEventAssembler,
    ::testing::Values(EventsCase{"NamedEvent", {"event: message_start", "data: {\"a\":1}", ""},
                          {block(QStringLiteral("message_start"), "{\"a\":1}")}},
        EventsCase{"DataLinesJoined", {"data: one", "data: two", ""}, {block(std::nullopt, "one\ntwo")}},
        EventsCase{"SpacesTrimmed", {"data:   padded   ", ""}, {block(std::nullopt, "padded")}},
        EventsCase{"NoSpaceAfterColon", {"data:x", ""}, {block(std::nullopt, "x")}},
        EventsCase{
            "NbspAndTabTrimmed", {QStringLiteral("data:\u00a0\t text \u00a0"), ""}, {block(std::nullopt, "text")}},
        EventsCase{"CapitalFieldIgnored", {"Data: x", "data : y", ""}, {}},
        EventsCase{"CommentAndIdIgnored", {": keep-alive", "id: 7", "retry: 100", ""}, {}},
        EventsCase{"DoneIsData", {"data: [DONE]", ""}, {block(std::nullopt, "[DONE]")}},
        EventsCase{"EventWithoutData", {"event: ping", ""}, {block(QStringLiteral("ping"), "")}},
        EventsCase{"LaterEventReplaces", {"event: a", "event: b", "data: x", ""}, {block(QStringLiteral("b"), "x")}},
        EventsCase{"EmptyDataLineCounts", {"data:", ""}, {block(std::nullopt, "")}},
        EventsCase{"BlankLinesAlone", {"", "", ""}, {}},
        EventsCase{"TwoBlocks", {"data: 1", "", "data: 2", ""}, {block(std::nullopt, "1"), block(std::nullopt, "2")}},
        EventsCase{"Japanese", {"event: delta", QStringLiteral("data: \u3053\u3093\u306b\u3061\u306f"), ""},
            {block(QStringLiteral("delta"), QStringLiteral("\u3053\u3093\u306b\u3061\u306f"))}}),
    [](const ::testing::TestParamInfo<EventsCase>& info) { return std::string(info.param.name); });

struct TranscriptCase {
    const char* name;
    const char16_t* transcript;
    QList<Block> blocks;
};

void PrintTo(const TranscriptCase& c, std::ostream* os)
{
    *os << c.name;
}

class KarvexEventTranscript : public ::testing::TestWithParam<TranscriptCase> { };

TEST_P(KarvexEventTranscript, SplitsAtEveryLineBreak)
{
    EXPECT_EQ(Karvex::SSEStreamAdapter::parse(QString::fromUtf16(GetParam().transcript)), GetParam().blocks);
}

// Unlike LineReader, parse() also breaks at a lone carriage return, vertical tab, form feed,
// U+0085, U+2028 and U+2029. CRLF must count as one break: taken as two, it would put a blank line
// between a and b and split their block. The last block needs no blank line after it.
INSTANTIATE_TEST_SUITE_P(Cases, KarvexEventTranscript,
    ::testing::Values(TranscriptCase{"Lf", u"data: a\n\ndata: b", {block(std::nullopt, "a"), block(std::nullopt, "b")}},
        TranscriptCase{"CrLf", u"data: a\r\n\r\ndata: b\r\n", {block(std::nullopt, "a"), block(std::nullopt, "b")}},
        TranscriptCase{"LoneCr", u"data: a\r\rdata: b", {block(std::nullopt, "a"), block(std::nullopt, "b")}},
        TranscriptCase{"ThreeLineFeeds", u"\n\n\n", {}},
        TranscriptCase{
            "LastBlockWithoutBlank", u"data: a\n\ndata: last", {block(std::nullopt, "a"), block(std::nullopt, "last")}},
        TranscriptCase{
            "VerticalTab", u"data: a\vdata: b\v\vdata: c", {block(std::nullopt, "a\nb"), block(std::nullopt, "c")}},
        TranscriptCase{"FormFeed", u"data: a\f\fdata: b", {block(std::nullopt, "a"), block(std::nullopt, "b")}},
        TranscriptCase{"NextLine", u"data: a\u0085\u0085data: b", {block(std::nullopt, "a"), block(std::nullopt, "b")}},
        TranscriptCase{"LineSeparator", u"data: a\u2028data: b\u2028\u2028event: e",
            {block(std::nullopt, "a\nb"), block(QStringLiteral("e"), "")}},
        TranscriptCase{
            "ParagraphSeparator", u"data: a\u2029\u2029data: b", {block(std::nullopt, "a"), block(std::nullopt, "b")}},
        TranscriptCase{"NbspFramedData", u"data:\u00a0x\u00a0\n\n", {block(std::nullopt, "x")}},
        TranscriptCase{"CrLfIsOneBreak", u"data: a\r\ndata: b\r\n\r\n", {block(std::nullopt, "a\nb")}}),
    [](const ::testing::TestParamInfo<TranscriptCase>& info) { return std::string(info.param.name); });

} // namespace
