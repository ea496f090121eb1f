#include "Karvex/Engine.h"
#include "Karvex/Error.h"

#include "ScriptedEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

Core::Channel<Karvex::Event> run(Karvex::Engine::StreamWork work)
{
    return ScriptedEngine::run(std::move(work));
}

TEST(KarvexEngineStream, EventsArriveInOrderThenTheStreamFinishes)
{
    Core::Channel<Karvex::Event> events = run([](Core::Channel<Karvex::Event>& out, std::stop_token) {
        out.push(Karvex::Event::makeToken(QStringLiteral("Hel")));
        out.push(Karvex::Event::makeToken(QStringLiteral("lo")));
        out.push(Karvex::Event::makeCompleted({QStringLiteral("Hello"), Karvex::Usage{3, 2}}));
    });
    EXPECT_EQ(events.next(), Karvex::Event::makeToken(QStringLiteral("Hel")));
    EXPECT_EQ(events.next(), Karvex::Event::makeToken(QStringLiteral("lo")));
    EXPECT_EQ(events.next(), Karvex::Event::makeCompleted({QStringLiteral("Hello"), Karvex::Usage{3, 2}}));
    EXPECT_EQ(events.next(), std::nullopt);
}

TEST(KarvexEngineStream, AFailureEndsTheStreamWithItsErrorAfterTheEventsBeforeIt)
{
    Core::Channel<Karvex::Event> events = run([](Core::Channel<Karvex::Event>& out, std::stop_token) {
        out.push(Karvex::Event::makeToken(QStringLiteral("partial")));
        throw Karvex::Error(Karvex::Error::Case::auth, QStringLiteral("Unauthorized/Forbidden"), 401);
    });
    EXPECT_EQ(events.next(), Karvex::Event::makeToken(QStringLiteral("partial")));
    try {
        events.next();
        ADD_FAILURE() << "the stream ended without its error";
    } catch (const Karvex::Error& error) {
        EXPECT_EQ(error.kind(), Karvex::Error::Case::auth);
        EXPECT_EQ(error.status(), 401);
    }
}

TEST(KarvexEngineStream, ACancelledConsumerStopsTheWorkWhichEndsWithoutAnError)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool stopped = false;
    Core::Channel<Karvex::Event> events = run([&](Core::Channel<Karvex::Event>& out, std::stop_token stop) {
        out.push(Karvex::Event::makeToken(QStringLiteral("one")));
        {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            std::condition_variable_any waiter;
            waiter.wait(lock, stop, [] { return false; });
            stopped = true;
            changed.notify_all();
        }
        // What a transfer cut short by the cancel throws.
        throw Core::CancelledError();
    });
    EXPECT_EQ(events.next(), Karvex::Event::makeToken(QStringLiteral("one")));
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return started; });
    }
    std::atomic<int> endings = 0;
    Core::Termination how = Core::Termination::Finished;
    events.onTermination([&](Core::Termination termination) {
        how = termination;
        ++endings;
    });
    events.cancel();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopped; });
    EXPECT_EQ(how, Core::Termination::Cancelled);
    EXPECT_EQ(endings, 1);
    EXPECT_EQ(events.next(), std::nullopt);
}

} // namespace
