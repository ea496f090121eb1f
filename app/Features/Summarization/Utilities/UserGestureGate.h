#pragma once

#include <chrono>
#include <functional>

namespace Summarization {

// Lets an address leave the summary page only just after the user clicked
// or pressed a key in it, once per gesture: text in the page cannot open
// addresses on its own.
class UserGestureGate {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds window{1000};

    explicit UserGestureGate(Clock clock = {});

    void noteGesture();
    // True at most once per gesture, within the window after it.
    bool consume();

private:
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastGesture{};
    bool m_armed = false;
};

} // namespace Summarization
