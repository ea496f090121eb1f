/*
 * Builds segments from plain text, from ready tokens or from tokens moved by an offset, and works
 * out text and times from the token list on request. Plain text with a time span becomes a single
 * token, so both kinds of segment answer through the same code. The times come from the first and
 * last token, so the tokens must be in time order.
 */
#include "Dorvel/Segment.h"

#include "SegmentId.h"

#include <QUuid>

#include <utility>

namespace Dorvel {

using Fennick::TimeConverter::toInterval;

QString newSegmentId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

Segment::Segment(
    std::int64_t startTimeMillis, std::int64_t endTimeMillis, const QString& text, std::optional<QString> tag)
    : Segment(newSegmentId(), startTimeMillis, endTimeMillis, text, std::move(tag))
{
}

Segment::Segment(QString id, std::int64_t startTimeMillis, std::int64_t endTimeMillis, const QString& text,
    std::optional<QString> tag)
    : m_id(std::move(id))
    , m_tag(std::move(tag))
    , m_tokens{Token{text, toInterval(startTimeMillis), toInterval(endTimeMillis)}}
{
}

Segment::Segment(QString id, QList<Token> tokens, std::optional<QString> tag)
    : m_id(std::move(id))
    , m_tag(std::move(tag))
    , m_tokens(std::move(tokens))
{
}

Segment::Segment(QString id, std::int64_t offset, const QList<Token>& tokens, std::optional<QString> tag)
    : m_id(std::move(id))
    , m_tag(std::move(tag))
{
    // The offset is in milliseconds and token times are in seconds: an offset of 1500 moves a
    // start of 2.0 to 3.5.
    const double shift = toInterval(offset);
    m_tokens.reserve(tokens.size());
    for (const Token& token : tokens)
        m_tokens.append(Token{token.value, token.startTime + shift, token.endTime + shift});
}

QString Segment::text() const
{
    QString text;
    for (const Token& token : m_tokens)
        text += token.value;
    return text;
}

std::int64_t Segment::startTimeMillis() const
{
    // A segment without tokens reports 0 for its start and its end, because first() and last()
    // need a non-empty list.
    return m_tokens.isEmpty() ? 0 : m_tokens.first().startTimeMillis();
}

std::int64_t Segment::endTimeMillis() const
{
    return m_tokens.isEmpty() ? 0 : m_tokens.last().endTimeMillis();
}

} // namespace Dorvel
