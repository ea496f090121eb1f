// Feeds arbitrary bytes, cut at arbitrary points, through the line reader
// and the event assembler: wherever the pieces fall, the lines and blocks are
// those of the bytes in one piece, the reader never holds more than one
// unfinished line, and nothing crashes. The blocks then go through each
// engine's parser, and the bytes through its one-shot reader, which may
// refuse them but never crash.
#include "Engines/AnthropicStreamParser.h"
#include "Engines/GeminiStreamParser.h"
#include "Engines/LocalChatSupport.h"
#include "Engines/OpenAIStreamParser.h"
#include "Transport/LineReader.h"
#include "Transport/SSEStreamAdapter.h"

#include "Karvex/Error.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using Karvex::LineReader;
using Karvex::SSEStreamAdapter;

struct Read {
    QStringList lines;
    bool failed = false;
};

Read readLines(const QByteArray& payload, const std::vector<qsizetype>& cuts)
{
    Read read;
    LineReader reader;
    qsizetype start = 0;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(payload.size());
    try {
        for (const qsizetype end : ends) {
            read.lines += reader.feed(QByteArrayView(payload).sliced(start, end - start));
            start = end;
            // At most one line held, and never a finished one.
            if (reader.pending().contains('\n') || reader.pending().size() > reader.maxLineBytes())
                __builtin_trap();
        }
        if (std::optional<QString> last = reader.finish())
            read.lines.append(*last);
    } catch (const Karvex::Error&) {
        read.failed = true;
    }
    return read;
}

// In the order every engine uses: blank lines end blocks, and what is
// pending at the end is taken too.
QList<SSEStreamAdapter::Block> assemble(const QStringList& lines)
{
    SSEStreamAdapter adapter;
    QList<SSEStreamAdapter::Block> blocks;
    for (const QString& line : lines) {
        if (!line.isEmpty())
            adapter.append(line);
        else if (std::optional<SSEStreamAdapter::Block> block = adapter.consumeCompletedBlock())
            blocks.append(*block);
    }
    if (std::optional<SSEStreamAdapter::Block> block = adapter.consumeCompletedBlock())
        blocks.append(*block);
    return blocks;
}

bool hasOtherLineBreaks(const QByteArray& payload, const QStringList& lines)
{
    if (payload.contains('\r') || payload.contains('\v') || payload.contains('\f'))
        return true;
    for (const QString& line : lines) {
        for (const QChar c : line) {
            if (c == QChar(0x85) || c == QChar(0x2028) || c == QChar(0x2029))
                return true;
        }
    }
    return false;
}

// A run ends at the first outcome that ends the stream, as the engines'
// runs do; what is left unread then is never handed over.
template <typename Decode>
void parse(Karvex::StreamParser&& parser, const QList<SSEStreamAdapter::Block>& blocks, Decode decodeAnswer)
{
    bool ended = false;
    for (const SSEStreamAdapter::Block& block : blocks) {
        const Karvex::StreamOutcome outcome = parser.handle(block);
        if (outcome.kind == Karvex::StreamOutcome::Kind::error && !outcome.error)
            __builtin_trap();
        if (outcome.kind != Karvex::StreamOutcome::Kind::noEvent && outcome.kind != Karvex::StreamOutcome::Kind::token) {
            ended = true;
            break;
        }
    }
    if (!ended)
        parser.finish();
    try {
        decodeAnswer();
    } catch (const Core::Error&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte says how many of the next bytes are cut points.
    if (size == 0)
        return 0;
    const std::size_t cutCount = std::min<std::size_t>(data[0] % 16, size - 1);
    const QByteArray payload(reinterpret_cast<const char*>(data + 1 + cutCount), qsizetype(size - 1 - cutCount));
    std::vector<qsizetype> cuts;
    for (std::size_t i = 0; i < cutCount; ++i)
        cuts.push_back(payload.isEmpty() ? 0 : qsizetype(data[1 + i]) * 257 % (payload.size() + 1));
    std::sort(cuts.begin(), cuts.end());

    const Read whole = readLines(payload, {});
    const Read pieces = readLines(payload, cuts);
    if (whole.failed != pieces.failed || whole.lines != pieces.lines)
        __builtin_trap();
    if (whole.failed)
        return 0;
    const QList<SSEStreamAdapter::Block> blocks = assemble(pieces.lines);
    if (blocks != assemble(whole.lines))
        __builtin_trap();
    // Line feeds alone: the whole text parsed at once gives the same blocks.
    if (!hasOtherLineBreaks(payload, whole.lines) && SSEStreamAdapter::parse(QString::fromUtf8(payload)) != blocks)
        __builtin_trap();
    parse(Karvex::AnthropicStreamParser(), blocks, [&] { Karvex::AnthropicStreamParser::decodeAnswer(payload); });
    parse(Karvex::OpenAIStreamParser(), blocks, [&] { Karvex::OpenAIStreamParser::decodeAnswer(payload); });
    parse(Karvex::GeminiStreamParser(), blocks, [&] { Karvex::GeminiStreamParser::decodeAnswer(payload); });
    parse(Karvex::ChatStreamReducer(QStringLiteral("Groq"), Karvex::ChatStreamReducer::UsageSources::usageThenGroq),
        blocks, [&] { Karvex::LocalChatSupport::decodeResponse(payload, QStringLiteral("Ollama")); });
    return 0;
}
