#include "Karvex/Engine.h"

#include <thread>

namespace Karvex {

Core::Channel<Event> Engine::startStream(StreamWork work)
{
    Core::Channel<Event> events;
    std::thread([events, work = std::move(work)]() mutable {
        try {
            work(events, events.stopToken());
            events.finish();
        } catch (...) {
            // A cancelled consumer hears nothing more; a finish after its
            // cancel changes nothing either.
            if (events.isCancelled())
                events.finish();
            else
                events.fail(std::current_exception());
        }
    }).detach();
    return events;
}

} // namespace Karvex
