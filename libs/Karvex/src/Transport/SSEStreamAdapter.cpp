#include "Transport/SSEStreamAdapter.h"

namespace Karvex {

namespace {

// Spaces, tabs and the other horizontal space characters; never line breaks.
bool isHorizontalSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimmedHorizontally(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start]))
        ++start;
    while (end > start && isHorizontalSpace(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

} // namespace

bool SSEStreamAdapter::isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

void SSEStreamAdapter::append(QStringView line)
{
    if (line.startsWith(u"event:"))
        currentEvent = trimmedHorizontally(line.sliced(6));
    else if (line.startsWith(u"data:"))
        currentDataLines.append(trimmedHorizontally(line.sliced(5)));
}

std::optional<SSEStreamAdapter::Block> SSEStreamAdapter::consumeCompletedBlock()
{
    if (!currentEvent && currentDataLines.isEmpty())
        return std::nullopt;
    Block block{std::move(currentEvent), currentDataLines.join(u'\n')};
    currentEvent.reset();
    currentDataLines.clear();
    return block;
}

QList<SSEStreamAdapter::Block> SSEStreamAdapter::parse(const QString& transcript)
{
    QList<Block> blocks;
    SSEStreamAdapter pending;
    const auto piece = [&](QStringView line) {
        if (!line.isEmpty()) {
            pending.append(line);
        } else if (std::optional<Block> block = pending.consumeCompletedBlock()) {
            blocks.append(std::move(*block));
        }
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < transcript.size(); ++i) {
        if (!isLineBreak(transcript[i]))
            continue;
        piece(QStringView(transcript).sliced(start, i - start));
        // CR LF is one break.
        if (transcript[i] == u'\r' && i + 1 < transcript.size() && transcript[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    piece(QStringView(transcript).sliced(start));
    if (std::optional<Block> block = pending.consumeCompletedBlock())
        blocks.append(std::move(*block));
    return blocks;
}

} // namespace Karvex
