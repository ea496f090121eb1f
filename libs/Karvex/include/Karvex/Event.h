#pragma once

#include "Karvex/Result.h"

#include <QString>

namespace Karvex {

// One element of a streamed answer: a piece of text as it arrives, or the
// end with the whole answer.
struct Event {
    enum class Kind {
        token,
        completed,
    };

    Kind kind = Kind::token;
    QString token; // for `token`
    Result result; // for `completed`

    static Event makeToken(QString text) { return Event{Kind::token, std::move(text), {}}; }
    static Event makeCompleted(Result result) { return Event{Kind::completed, {}, std::move(result)}; }

    friend bool operator==(const Event&, const Event&) = default;
};

} // namespace Karvex
