#pragma once

#include <functional>
#include <thread>

namespace Sonari::VoiceEngines {

// Starts one engine run on a thread of its own. The work holds whatever it
// needs (its engine included) until it ends.
inline void startRun(std::function<void()> work)
{
    std::thread(std::move(work)).detach();
}

} // namespace Sonari::VoiceEngines
