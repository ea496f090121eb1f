#pragma once

#include <algorithm>
#include <functional>
#include <thread>

namespace Sonari::VoiceEngines {

// Starts one engine run on a thread of its own. The work holds whatever it
// needs (its engine included) until it ends.
inline void startRun(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

// Threads of one on-device run: the processors but two, kept for the
// interface and the rest of the machine, and at most eight, past which the
// runtimes gain little.
inline int runThreadCount()
{
    const int processors = int(std::thread::hardware_concurrency());
    return std::clamp(processors - 2, 1, 8);
}

} // namespace Sonari::VoiceEngines
