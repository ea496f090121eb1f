/*
 * Lets tests run the provider engines without a real provider, in two ways: over a scripted
 * transport that uses no network, or over a loopback HTTP server. Either way, drain() collects a
 * stream and callOnce() wraps a one-shot result or error, so both become an Ending that describe()
 * turns into comparable text. The scripted transport keeps its answer and its list of requests
 * behind a mutex, since an engine may call it from another thread than the test.
 */
#pragma once

#include "Karvex/Client.h"
#include "Karvex/Error.h"
#include "Karvex/Keys.h"

#include "../ModelListFixture.h"

#include <QList>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// A transport that answers every request with the same scripted answer, its
// body in the given pieces, and remembers the requests exactly as the engine
// made them. Nothing touches a socket.
class ScriptedTransport final : public Karvex::HTTPTransport {
public:
    // The pieces let a test choose where a streamed body is split, for example in the middle of an
    // event. A one-shot request receives them joined.
    struct Answer {
        int status = 200;
        QList<Karvex::HTTPRequest::Header> headers;
        QList<QByteArray> pieces;
    };

    // Replaces the script for later requests; it does not queue. The same answer is given until
    // the next call.
    void answer(Answer answer)
    {
        const std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }

    // Returns a copy taken under the lock, so a test can go through it while an engine still
    // sends.
    QList<Karvex::HTTPRequest> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }

    Data data(const Karvex::HTTPRequest& request, std::stop_token) override
    {
        const Answer answer = record(request);
        QByteArray body;
        for (const QByteArray& piece : answer.pieces)
            body += piece;
        return {Karvex::HTTPResponse{answer.status, answer.headers}, body};
    }

    // The pieces are pushed and the channel is finished before it is returned, so the reader finds
    // the whole body and its end waiting. Without finish() it would wait for more data after the
    // last piece.
    Bytes bytes(const Karvex::HTTPRequest& request, std::stop_token) override
    {
        const Answer answer = record(request);
        Core::Channel<QByteArray> body;
        for (const QByteArray& piece : answer.pieces)
            body.push(piece);
        body.finish();
        return {Karvex::HTTPResponse{answer.status, answer.headers}, body};
    }

private:
    // Notes the request and copies the answer under one lock, so a change of script cannot fall
    // between the two.
    Answer record(const Karvex::HTTPRequest& request)
    {
        const std::lock_guard lock(m_mutex);
        m_requests.append(request);
        return m_answer;
    }

    mutable std::mutex m_mutex;
    Answer m_answer;
    QList<Karvex::HTTPRequest> m_requests;
};

using Karvex::Provider;

// The application's engine of `provider`, as the client's table holds it.
inline std::shared_ptr<Karvex::Engine> makeEngine(Provider provider, Karvex::Environment environment)
{
    // Builds the whole table and keeps one engine; the shared pointer keeps it alive once the
    // table is gone.
    return Karvex::Client::engines(environment).at(provider);
}

// A model of the provider, as the client resolves it.
inline Karvex::Model modelOf(Provider provider)
{
    // A provider without an entry makes at() throw, so a new provider needs a line here before
    // tests can use it.
    static const std::map<Provider, QString> ids{
        {Provider::anthropic, QStringLiteral("claude-sonnet-4-5")},
        {Provider::openAI, QStringLiteral("gpt-4.1")},
        {Provider::google, QStringLiteral("models/gemini-2.5-flash")},
        {Provider::groq, QStringLiteral("llama-3.3-70b-versatile")},
        {Provider::mistral, QStringLiteral("mistral-small-latest")},
        {Provider::openRouter, QStringLiteral("openai/gpt-4o")},
        {Provider::huggingFace, QStringLiteral("meta-llama/Llama-3")},
        {Provider::xAI, QStringLiteral("grok-4")},
        {Provider::lmStudio, QStringLiteral("qwen2.5-7b-instruct")},
        {Provider::ollama, QStringLiteral("llama3")},
        {Provider::localAI, QStringLiteral("phi-3")},
        {Provider::dockerModelRunner, QStringLiteral("ai/smollm2")},
        {Provider::mlx, QStringLiteral("mlx-community/Qwen2.5-3B-Instruct")},
    };
    return {ids.at(provider), provider, std::nullopt, std::nullopt};
}

// Engines of every provider over `transport`, each with `key` stored.
inline Karvex::Environment scriptedEnvironment(std::shared_ptr<Karvex::HTTPTransport> transport, const QString& key)
{
    Karvex::Environment environment;
    environment.transport = std::move(transport);
    environment.keys = std::make_shared<Karvex::Keys>(std::make_shared<MemorySecretStore>());
    environment.endpoints = Karvex::Endpoints::allAt(QUrl(QStringLiteral("https://llm.test")));
    environment.now = [] { return QDateTime::currentDateTimeUtc(); };
    // Local providers get the key as well, unlike in storeAll() below.
    for (const Provider provider : Karvex::allProviders())
        environment.keys->write(key, provider);
    return environment;
}

// Everything a stream or a call ended with.
struct Ending {
    QList<Karvex::Event> events;
    // Empty when the stream or call ended without an error; the message, status and delay then
    // have no meaning.
    std::optional<Karvex::Error::Case> kind;
    QString message;
    std::optional<int> status;
    std::optional<int> retryAfter;

    static Ending ofError(const Karvex::Error& error, QList<Karvex::Event> events = {})
    {
        return {std::move(events), error.kind(), error.message(), error.status(), error.retryAfterSeconds()};
    }
};

// Reads until the channel gives no further event. An error keeps the events that came before it: a
// stream cut after two tokens gives both tokens and a transport error. Exceptions other than
// Karvex::Error pass through to the test.
inline Ending drain(Core::Channel<Karvex::Event> events)
{
    Ending ending;
    try {
        while (std::optional<Karvex::Event> event = events.next())
            ending.events.append(*event);
    } catch (const Karvex::Error& error) {
        return Ending::ofError(error, ending.events);
    }
    return ending;
}

// Presents a one-shot result as a single completed event, so that it can be compared in the same
// way as a stream.
inline Ending callOnce(Karvex::Engine& engine, const QString& system, const QString& user,
    const Karvex::Options& options, const Karvex::Model& model, const Karvex::Config& config = {})
{
    try {
        return Ending{{Karvex::Event::makeCompleted(engine.complete(system, user, options, model, config))}};
    } catch (const Karvex::Error& error) {
        return Ending::ofError(error);
    }
}

// Writes one line per event and a last one for the error, with "-" for a missing number. A 429
// with a delay ends in "status 429 retry 7". An Ending with neither events nor error gives an
// empty string.
inline QString describe(const Ending& ending)
{
    QStringList lines;
    for (const Karvex::Event& event : ending.events) {
        if (event.kind == Karvex::Event::Kind::token) {
            lines.append(QStringLiteral("token '%1'").arg(event.token));
        } else {
            const Karvex::Result& r = event.result;
            lines.append(QStringLiteral("completed '%1' usage %2/%3 stop %4 truncated %5")
                             .arg(r.text)
                             .arg(r.usage && r.usage->inputTokens ? QString::number(*r.usage->inputTokens) : "-")
                             .arg(r.usage && r.usage->outputTokens ? QString::number(*r.usage->outputTokens) : "-")
                             .arg(r.stopReason.value_or("-"))
                             .arg(r.truncated));
        }
    }
    if (ending.kind)
        lines.append(QStringLiteral("error %1 '%2' status %3 retry %4")
                         .arg(int(*ending.kind))
                         .arg(ending.message)
                         .arg(ending.status ? QString::number(*ending.status) : "-")
                         .arg(ending.retryAfter ? QString::number(*ending.retryAfter) : "-"));
    return lines.join(QLatin1Char('\n'));
}

// Over the loopback server, as the application reaches a provider.
class EngineOverLoopback : public ModelListTest {
protected:
    // Writes the same key for the hosted providers and skips local ones. An empty key is stored as
    // such, which is not the same as leaving the provider out.
    void storeAll(const QString& key = QString::fromLatin1(ModelListTest::key))
    {
        for (const Provider provider : Karvex::allProviders()) {
            if (!Karvex::isLocal(provider))
                storeKey(provider, key);
        }
    }

    // A local server's configuration names the loopback server.
    Karvex::Config configFor(Provider provider) const
    {
        Karvex::Config config{provider, modelOf(provider).id, std::nullopt};
        if (Karvex::isLocal(provider))
            config.baseURL = base();
        return config;
    }

    // Starts and drains the stream inside the same offMain() call, so waiting for events happens
    // there too. A given configuration replaces the default one entirely, including its base URL.
    Ending streamed(Provider kind, Karvex::Environment environment, std::optional<Karvex::Config> config = {})
    {
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, std::move(environment));
        const Karvex::Config used = config.value_or(configFor(kind));
        return offMain([&] {
            return drain(engine->stream(
                QStringLiteral("Be brief."), QStringLiteral("Hi"), {256, true}, modelOf(kind), used));
        });
    }
    Ending streamed(Provider kind) { return streamed(kind, environment()); }

    // The one-shot counterpart of streamed(), with the same prompt and limit, so differences
    // between two endings come from the way of calling.
    Ending once(Provider kind, Karvex::Environment environment, std::optional<Karvex::Config> config = {})
    {
        const std::shared_ptr<Karvex::Engine> engine = makeEngine(kind, std::move(environment));
        const Karvex::Config used = config.value_or(configFor(kind));
        return offMain([&] {
            return callOnce(
                *engine, QStringLiteral("Be brief."), QStringLiteral("Hi"), {256, false}, modelOf(kind), used);
        });
    }
    Ending once(Provider kind) { return once(kind, environment()); }
};
