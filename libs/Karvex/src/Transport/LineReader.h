#pragma once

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
    // A server that sends more than this without a line feed is refused
    // rather than allowed to fill the memory.
    static constexpr qsizetype maxLineBytes = 4 * 1024 * 1024;

    // The lines `bytes` completes, in order. Throws Karvex::Error
    // (`transport`) once the unfinished line passes `maxLineBytes`.
    QStringList feed(QByteArrayView bytes);
    // The unfinished last line, when the bytes ended without a line feed.
    std::optional<QString> finish();

    // The bytes of the unfinished line.
    const QByteArray& pending() const { return m_buffer; }

    static QString decode(QByteArrayView line);

private:
    QByteArray m_buffer;
};

} // namespace Karvex
