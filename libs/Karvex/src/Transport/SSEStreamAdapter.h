#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Karvex {

// Gathers the "event:" and "data:" fields of server-sent-event lines into
// blocks. It knows nothing of JSON or providers: the engine says where a
// block ends (at a blank line) and what it means. Owned by one streaming
// run.
struct SSEStreamAdapter {
    struct Block {
        // None when the block had no "event:" line.
        std::optional<QString> event;
        // The data lines joined with "\n".
        QString data;

        friend bool operator==(const Block&, const Block&) = default;
    };

    std::optional<QString> currentEvent;
    QStringList currentDataLines;

    // One line without its terminator. "event:" sets the name and "data:"
    // adds a data line, each with horizontal space trimmed at both ends;
    // every other line (blank, comment, id, retry) changes nothing.
    void append(QStringView line);
    // The pending block, when it has a name or a data line; the adapter is
    // empty afterwards.
    std::optional<Block> consumeCompletedBlock();

    // The blocks of a whole text, split at every line break (LF, VT, FF, CR,
    // CR LF, U+0085, U+2028, U+2029); blank lines end blocks, and a last
    // block needs none.
    static QList<Block> parse(const QString& transcript);

    // One of those line breaks (CR LF counts as a CR and a LF).
    static bool isLineBreak(QChar c);
};

} // namespace Karvex
