#include "Engines/MLXEngine.h"

#include "Engines/EngineCycle.h"

namespace Karvex {

namespace {

Error unavailable()
{
    return Error(Error::Case::unknown, QStringLiteral("On-device language models (MLX) are not available on Linux."));
}

} // namespace

Result MLXEngine::complete(
    const QString&, const QString&, const Options&, const Model&, const Config&, std::stop_token)
{
    throw unavailable();
}

Core::Channel<Event> MLXEngine::stream(const QString&, const QString&, const Options&, const Model&, const Config&)
{
    return EngineCycle::stream(std::weak_ptr<const MLXEngine>(weak_from_this()),
        [](const MLXEngine&) -> EngineCycle::StreamSetup { throw unavailable(); });
}

} // namespace Karvex
