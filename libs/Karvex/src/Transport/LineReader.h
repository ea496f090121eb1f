#pragma once

#include "Karvex/AnswerLimits.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace Karvex {

// Cuts a byte stream into text lines the way server-sent events need them:
// on each line feed byte, before decoding, so a character is never cut; one
// carriage return before the line feed dropped; bad UTF-8 shown as U+FFFD;
// blank lines kept. It holds at most one unfinished line.
class LineReader {
public:
    // A server that sends a line longer than `maxLineBytes` is refused
    // rather than allowed to fill the memory.
    explicit LineReader(qsizetype maxLineBytes = AnswerLimits::defaultLineBytes)
        : m_maxLineBytes(maxLineBytes)
    {
    }

    // The lines `bytes` completes, in order. Throws Karvex::Error
    // (`transport`) once a line, finished or not, passes `maxLineBytes`.
    QStringList feed(QByteArrayView bytes);
    // The unfinished last line, when the bytes ended without a line feed.
    std::optional<QString> finish();

    // The bytes of the unfinished line.
    const QByteArray& pending() const { return m_buffer; }
    qsizetype maxLineBytes() const { return m_maxLineBytes; }

    static QString decode(QByteArrayView line);

private:
    [[noreturn]] void refuse();

    qsizetype m_maxLineBytes;
    QByteArray m_buffer;
};

} // namespace Karvex
