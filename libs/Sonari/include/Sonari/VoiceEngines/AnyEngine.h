#pragma once

#include "Sonari/VoiceEngines/Engine.h"

#include <memory>

namespace Sonari::VoiceEngines {

// Any engine behind one type. Copies share the engine; a wrapped engine
// keeps its own file path.
class AnyEngine {
public:
    explicit AnyEngine(std::shared_ptr<Engine> engine)
        : m_engine(std::move(engine))
    {
    }

    Core::Channel<Event> transcribe(std::vector<float> samples) const
    {
        return m_engine->transcribe(std::move(samples));
    }
    Core::Channel<Event> transcribeFile(const QString& audioFile) const { return m_engine->transcribeFile(audioFile); }
    std::optional<std::int64_t> fileSizeLimit() const { return m_engine->fileSizeLimit(); }
    std::optional<double> pieceDurationLimit() const { return m_engine->pieceDurationLimit(); }

    const std::shared_ptr<Engine>& engine() const { return m_engine; }

private:
    std::shared_ptr<Engine> m_engine;
};

} // namespace Sonari::VoiceEngines
