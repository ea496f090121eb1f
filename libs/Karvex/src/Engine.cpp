#include "Karvex/Engine.h"

#include "Engines/EngineCycle.h"

namespace Karvex {

Core::Channel<Event> Engine::startStream(StreamWork work)
{
    return EngineCycle::start(std::move(work));
}

} // namespace Karvex
