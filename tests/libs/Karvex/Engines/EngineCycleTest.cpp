#include "EngineFixture.h"

#include "Engines/AnthropicStreamParser.h"
#include "Engines/EngineCycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Karvex::EngineCycle;

const QByteArray kStreamedAnswer = "event: content_block_delta\n"
                          R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}})"
                          "\n\nevent: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";

struct Owner {
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
};

// A set-up as an engine makes it, over the owner's transport.
EngineCycle::StreamSetup setupOf(const Owner& owner)
{
    return EngineCycle::StreamSetup{owner.transport, Karvex::HTTPRequest{QUrl(QStringLiteral("https://llm.test/"))},
        QStringLiteral("Anthropic"), QStringLiteral("sk-test"),
        [](const Karvex::HTTPResponse&, Core::Channel<QByteArray>&) {
            return Karvex::Error(Karvex::Error::Case::transport, QStringLiteral("Streaming request failed"));
        },
        std::make_unique<Karvex::AnthropicStreamParser>()};
}

TEST(KarvexEngineCycle, ACancelRacingTheCompletionEndsTheStreamOnceAndNeverWithAnError)
{
    const auto owner = std::make_shared<Owner>();
    owner->transport->answer({200, {}, {kStreamedAnswer}});
    for (int round = 0; round < 1000; ++round) {
        std::function<void()> task;
        Core::Channel<Karvex::Event> events = EngineCycle::stream(
            std::weak_ptr<const Owner>(owner), [](const Owner& o) { return setupOf(o); },
            [&](std::function<void()> t) { task = std::move(t); });
        std::atomic<int> endings = 0;
        std::atomic<bool> failed = false;
        events.onTermination([&](Core::Termination how) {
            ++endings;
            failed = how == Core::Termination::Failed;
        });
        std::thread worker(task);
        events.cancel();
        worker.join();
        ASSERT_EQ(endings, 1) << "round " << round;
        ASSERT_FALSE(failed) << "round " << round;
        // A completion that won the race is whole; a cancel that won left
        // nothing.
        const Ending ending = drain(events);
        ASSERT_EQ(ending.kind, std::nullopt) << "round " << round;
        ASSERT_TRUE(ending.events.isEmpty() || ending.events.size() == 2) << describe(ending).toStdString();
    }
}

TEST(KarvexEngineCycle, AnEngineReleasedBeforeItsTaskRunsGivesAnEmptyStreamAndSendsNothing)
{
    auto owner = std::make_shared<Owner>();
    const std::shared_ptr<ScriptedTransport> transport = owner->transport;
    transport->answer({200, {}, {kStreamedAnswer}});
    bool prepared = false;
    std::function<void()> task;
    Core::Channel<Karvex::Event> events = EngineCycle::stream(
        std::weak_ptr<const Owner>(owner),
        [&](const Owner& o) {
            prepared = true;
            return setupOf(o);
        },
        [&](std::function<void()> t) { task = std::move(t); });
    owner.reset();
    std::thread(task).join();

    const Ending ending = drain(events);
    EXPECT_TRUE(ending.events.isEmpty());
    EXPECT_EQ(ending.kind, std::nullopt);
    EXPECT_FALSE(prepared);
    EXPECT_TRUE(transport->requests().isEmpty());
}

TEST(KarvexEngineCycle, AKeptEngineRunsItsCallToTheEnd)
{
    const auto owner = std::make_shared<Owner>();
    owner->transport->answer({200, {}, {kStreamedAnswer}});
    const Ending ending
        = drain(EngineCycle::stream(std::weak_ptr<const Owner>(owner), [](const Owner& o) { return setupOf(o); }));
    ASSERT_EQ(ending.events.size(), 2) << describe(ending).toStdString();
    EXPECT_EQ(ending.events[0], Karvex::Event::makeToken(QStringLiteral("Hi")));
    EXPECT_EQ(ending.events[1].result.text, QStringLiteral("Hi"));
}

// A parser whose memory runs out at the first event.
class ExhaustedParser final : public Karvex::StreamParser {
public:
    Karvex::StreamOutcome handle(const Karvex::SSEStreamAdapter::Block&) override { throw std::bad_alloc(); }
    Karvex::StreamOutcome finish() override { return Karvex::StreamOutcome::none(); }
};

TEST(KarvexEngineCycle, MemoryRunningOutEndsTheStreamWithTheLibrarysOwnError)
{
    const auto owner = std::make_shared<Owner>();
    owner->transport->answer({200, {}, {kStreamedAnswer}});
    Ending ending;
    EXPECT_NO_THROW(ending = drain(EngineCycle::stream(std::weak_ptr<const Owner>(owner), [](const Owner& o) {
        EngineCycle::StreamSetup setup = setupOf(o);
        setup.parser = std::make_unique<ExhaustedParser>();
        return setup;
    })));
    EXPECT_EQ(describe(ending).toStdString(),
        "error 2 'The answer from Anthropic is too large to hold in memory, so it was stopped.' status - retry -");
}

} // namespace
