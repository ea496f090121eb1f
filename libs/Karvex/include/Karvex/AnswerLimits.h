#pragma once

#include <QtGlobal>

#include <chrono>

namespace Karvex {

// How far one language-model call may go, so that a server sending without
// end, or a byte at a time, can neither fill the memory nor hold the call
// for ever. The application keeps the defaults: far above what a long
// answer needs; tests set short ones.
struct AnswerLimits {
    static constexpr qint64 defaultAnswerBytes = 16 * 1024 * 1024;
    static constexpr qsizetype defaultLineBytes = 1024 * 1024;
    static constexpr std::chrono::milliseconds defaultLineGap = std::chrono::seconds(60);
    static constexpr std::chrono::milliseconds defaultDeadline = std::chrono::minutes(10);

    // The most of an answer's body that is read, streamed or whole.
    qint64 answerBytes = defaultAnswerBytes;
    // The longest line of a streamed answer.
    qsizetype lineBytes = defaultLineBytes;
    // The longest wait for the next line of a streamed answer once its head
    // is in: an event's field, the blank line that ends it, or a keep-alive
    // comment all count.
    std::chrono::milliseconds lineGap = defaultLineGap;
    // The longest the whole exchange may take, from the request to the end
    // of the answer, however steadily data moves.
    std::chrono::milliseconds deadline = defaultDeadline;
};

} // namespace Karvex
