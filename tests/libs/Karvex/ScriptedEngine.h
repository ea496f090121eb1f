/*
 * Lets a test drive the streaming path of Karvex::Engine with a function of its own: stream
 * ignores its arguments and hands the stored work to startStream, and complete returns an empty
 * result.
 */
#pragma once

#include "Karvex/Engine.h"

// An engine whose streamed run is whatever the test says.
class ScriptedEngine final : public Karvex::Engine {
public:
    explicit ScriptedEngine(StreamWork work)
        : m_work(std::move(work))
    {
    }
    Karvex::Provider provider() const override { return Karvex::Provider::ollama; }
    Karvex::Result complete(const QString&, const QString&, const Karvex::Options&, const Karvex::Model&,
        const Karvex::Config&, std::stop_token) override
    {
        return {};
    }
    Core::Channel<Karvex::Event> stream(
        const QString&, const QString&, const Karvex::Options&, const Karvex::Model&, const Karvex::Config&) override
    {
        return startStream(m_work);
    }

    // The engine is a temporary, gone before the caller reads the channel.
    static Core::Channel<Karvex::Event> run(StreamWork work)
    {
        return ScriptedEngine(std::move(work)).stream({}, {}, {}, {}, {});
    }

private:
    StreamWork m_work;
};
