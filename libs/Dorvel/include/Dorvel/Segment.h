#pragma once

#include "Dorvel/Token.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace Dorvel {

// An identified run of tokens with an optional speaker or block tag. Its text
// and millisecond times are derived from the tokens, never stored, so they
// cannot disagree with them.
//
// A segment is identified by its id alone: two segments with the same id are
// equal (and hash alike) whatever their tokens and tags.
class Segment {
public:
    Segment() = default;

    // One token holding `text` from `startTimeMillis` to `endTimeMillis`, under
    // a new id. Engines that report whole segments, the transcript's append
    // path and the transcript import make their segments this way.
    Segment(std::int64_t startTimeMillis, std::int64_t endTimeMillis, const QString& text,
        std::optional<QString> tag = std::nullopt);
    Segment(QString id, std::int64_t startTimeMillis, std::int64_t endTimeMillis, const QString& text,
        std::optional<QString> tag = std::nullopt);

    Segment(QString id, QList<Token> tokens, std::optional<QString> tag = std::nullopt);

    // Moves the tokens of an audio chunk onto the timeline of the whole track:
    // both ends of every token move later by `offset` milliseconds.
    Segment(QString id, std::int64_t offset, const QList<Token>& tokens, std::optional<QString> tag = std::nullopt);

    const QString& id() const { return m_id; }
    const std::optional<QString>& tag() const { return m_tag; }
    const QList<Token>& tokens() const { return m_tokens; }

    // The token values concatenated, nothing inserted between them.
    QString text() const;
    // The first token's start and the last token's end; 0 without tokens.
    std::int64_t startTimeMillis() const;
    std::int64_t endTimeMillis() const;

    friend bool operator==(const Segment& a, const Segment& b) { return a.m_id == b.m_id; }

private:
    QString m_id;
    std::optional<QString> m_tag;
    QList<Token> m_tokens;
};

inline size_t qHash(const Segment& segment, size_t seed = 0) noexcept
{
    return qHash(segment.id(), seed);
}

} // namespace Dorvel

template <> struct std::hash<Dorvel::Segment> {
    size_t operator()(const Dorvel::Segment& segment) const noexcept { return qHash(segment.id()); }
};
