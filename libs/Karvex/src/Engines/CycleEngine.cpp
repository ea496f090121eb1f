#include "Engines/CycleEngine.h"

namespace Karvex {

CycleEngine::CycleEngine(Environment environment)
    : m_environment(std::move(environment))
{
}

Error CycleEngine::failedStatus(const HTTPResponse& response, Core::Channel<QByteArray>& body, const QString& key) const
{
    return EngineCycle::statusFailure(name(), response, body, key, messagePlaces(), refusals());
}

QList<HTTPRequest::Header> CycleEngine::headers(bool streamed, QList<HTTPRequest::Header> extra)
{
    QList<HTTPRequest::Header> list{
        {"Content-Type", "application/json"},
        {"Accept", streamed ? "text/event-stream" : "application/json"},
    };
    list.append(std::move(extra));
    return list;
}

Result CycleEngine::complete(const QString& systemPrompt, const QString& userText, const Options& options,
    const Model& model, const Config& config, std::stop_token stop)
{
    const Call call = prepare(false, systemPrompt, userText, options, model, config);
    const QByteArray body
        = EngineCycle::exchange(m_environment, call.request, name(), call.key, messagePlaces(), stop, refusals());
    return EngineCycle::decoded(call.key, [&] { return decodeAnswer(body); });
}

Core::Channel<Event> CycleEngine::stream(const QString& systemPrompt, const QString& userText, const Options& options,
    const Model& model, const Config& config)
{
    return EngineCycle::stream(std::weak_ptr<const CycleEngine>(weak_from_this()),
        [systemPrompt, userText, options, model, config](const CycleEngine& engine) {
            Call call = engine.prepare(true, systemPrompt, userText, options, model, config);
            const QString key = call.key;
            return EngineCycle::StreamSetup{engine.m_environment.transport, std::move(call.request), engine.name(),
                key,
                [&engine, key](const HTTPResponse& response, Core::Channel<QByteArray>& body) {
                    return engine.failedStatus(response, body, key);
                },
                engine.parser(), engine.reachHint(), engine.m_environment.answerLimits};
        });
}

} // namespace Karvex
