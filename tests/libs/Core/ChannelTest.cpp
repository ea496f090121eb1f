#include "Core/Channel.h"

#include "TestSupport/WaitUntil.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using Core::Channel;
using Core::Termination;
using TestSupport::waitUntil;

TEST(Channel, PullingConsumerSeesEveryEventThenTheEnd)
{
    Channel<int> channel;
    std::thread producer([channel]() mutable {
        for (int i = 0; i < 1000; ++i)
            channel.push(i);
        channel.finish();
    });
    std::vector<int> got;
    while (auto item = channel.next())
        got.push_back(*item);
    producer.join();
    ASSERT_EQ(got.size(), 1000u);
    EXPECT_EQ(got.front(), 0);
    EXPECT_EQ(got.back(), 999);
}

TEST(Channel, FailureIsRethrownAfterQueuedEvents)
{
    Channel<int> channel;
    channel.push(1);
    channel.fail(Core::Error(QStringLiteral("disk full")));
    EXPECT_EQ(channel.next(), 1);
    try {
        channel.next();
        FAIL() << "expected the failure";
    } catch (const Core::Error& error) {
        EXPECT_EQ(error.userMessage(), QStringLiteral("disk full"));
    }
    EXPECT_FALSE(channel.push(2)) << "a failed stream accepts nothing more";
}

TEST(Channel, AWaitForTheNextEventEndsAtItsDeadlineOrWhenNextWouldNotBlock)
{
    using namespace std::chrono_literals;
    const auto soon = [] { return std::chrono::steady_clock::now() + 20ms; };
    Channel<int> idle;
    EXPECT_FALSE(idle.waitUntilReady(soon()));

    Channel<int> fed;
    std::thread producer([fed]() mutable { fed.push(7); });
    EXPECT_TRUE(fed.waitUntilReady(std::chrono::steady_clock::now() + 60s));
    producer.join();
    EXPECT_EQ(fed.next(), 7);
    EXPECT_FALSE(fed.waitUntilReady(soon())) << "the event was taken";

    for (const Termination how : {Termination::Finished, Termination::Failed, Termination::Cancelled}) {
        Channel<int> ending;
        std::thread end([ending, how]() mutable {
            if (how == Termination::Finished)
                ending.finish();
            else if (how == Termination::Failed)
                ending.fail(Core::Error(QStringLiteral("gone")));
            else
                ending.cancel();
        });
        EXPECT_TRUE(ending.waitUntilReady(std::chrono::steady_clock::now() + 60s)) << int(how);
        end.join();
    }
}

TEST(Channel, ReceiverGetsEventsOnItsThreadAndTheEndOnce)
{
    Channel<QString> channel;
    QObject receiver;
    std::vector<QString> got;
    int ends = 0;
    bool wrongThread = false;
    channel.onReceive(
        &receiver,
        [&](const QString& s) {
            wrongThread = wrongThread || QThread::currentThread() != receiver.thread();
            got.push_back(s);
        },
        [&](std::exception_ptr error) {
            EXPECT_EQ(error, nullptr);
            ++ends;
        });
    std::thread producer([channel]() mutable {
        channel.push(QStringLiteral("a"));
        channel.push(QStringLiteral("b"));
        channel.finish();
    });
    producer.join();
    ASSERT_TRUE(waitUntil([&] { return ends == 1; }));
    TestSupport::processPendingEvents();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(got, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_FALSE(wrongThread);
}

TEST(Channel, EventsQueuedBeforeSubscribingAreDelivered)
{
    Channel<int> channel;
    channel.push(5);
    channel.finish();
    QObject receiver;
    std::vector<int> got;
    bool ended = false;
    channel.onReceive(
        &receiver, [&](int v) { got.push_back(v); }, [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(waitUntil([&] { return ended; }));
    EXPECT_EQ(got, std::vector<int>{5});
}

TEST(Channel, CancellingTheConsumerStopsTheProducer)
{
    Channel<int> channel;
    std::optional<Termination> how;
    channel.onTermination([&](Termination t) { how = t; });
    std::atomic<bool> producerSawStop = false;
    std::thread producer([channel, &producerSawStop]() mutable {
        const auto token = channel.stopToken();
        while (!token.stop_requested())
            channel.push(1);
        producerSawStop = true;
        EXPECT_FALSE(channel.push(2));
    });
    ASSERT_TRUE(channel.next().has_value());
    channel.cancel();
    producer.join();
    EXPECT_TRUE(producerSawStop);
    EXPECT_EQ(how, Termination::Cancelled);
    EXPECT_EQ(channel.next(), std::nullopt) << "a cancelled stream ends at once";
}

TEST(Channel, DestroyedReceiverCancelsAndGetsNoCallbacks)
{
    Channel<int> channel;
    int calls = 0;
    {
        auto receiver = std::make_unique<QObject>();
        channel.onReceive(
            receiver.get(), [&](int) { ++calls; }, [&](std::exception_ptr) { ++calls; });
        channel.push(1);
    }
    TestSupport::processPendingEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(channel.isCancelled());
    EXPECT_FALSE(channel.push(2));
}

TEST(Channel, TerminationHandlerSetAfterTheEndRunsAtOnce)
{
    Channel<int> channel;
    channel.finish();
    std::optional<Termination> how;
    channel.onTermination([&](Termination t) { how = t; });
    EXPECT_EQ(how, Termination::Finished);
}

namespace {
class CountingReceiver : public QObject {
public:
    int destroyedWatchers() const { return receivers(SIGNAL(destroyed(QObject*))); }
};
} // namespace

TEST(Channel, EndedStreamsLeaveNoConnectionOnTheirReceiver)
{
    CountingReceiver receiver;
    const int before = receiver.destroyedWatchers();
    std::vector<Channel<int>> channels(50);
    int ends = 0;
    for (auto& channel : channels) {
        channel.onReceive(
            &receiver, [](int) {}, [&](std::exception_ptr) { ++ends; });
        channel.push(1);
    }
    EXPECT_EQ(receiver.destroyedWatchers(), before + 50);
    for (auto& channel : channels)
        channel.finish();
    Channel<int> endedFirst;
    endedFirst.finish();
    endedFirst.onReceive(
        &receiver, [](int) {}, [&](std::exception_ptr) { ++ends; });
    ASSERT_TRUE(waitUntil([&] { return ends == 51; }));
    EXPECT_EQ(receiver.destroyedWatchers(), before);
}

namespace {
// Counts its callbacks and checks that none comes after its destruction.
class WatchedReceiver : public QObject {
public:
    explicit WatchedReceiver(std::atomic<int>& lateCalls)
        : m_lateCalls(lateCalls)
    {
    }
    ~WatchedReceiver() override { m_alive = false; }
    void called()
    {
        if (!m_alive)
            ++m_lateCalls;
    }

private:
    std::atomic<int>& m_lateCalls;
    std::atomic<bool> m_alive = true;
};
} // namespace

// Receivers destroyed on their own thread while producers on others finish:
// the end is delivered to a live receiver or not at all. Run under a thread
// or address sanitizer, a post to a receiver already gone shows here.
TEST(Channel, ReceiversDestroyedWhileProducersFinishGetNoLateEnd)
{
    QThread receivers;
    receivers.start();
    std::atomic<int> lateCalls = 0;
    std::atomic<int> ends = 0;
    for (int round = 0; round < 2000; ++round) {
        auto* receiver = new WatchedReceiver(lateCalls);
        receiver->moveToThread(&receivers);
        Channel<int> channel;
        channel.onReceive(
            receiver, [receiver](int) { receiver->called(); },
            [receiver, &ends](std::exception_ptr) {
                receiver->called();
                ++ends;
            });
        std::thread producer([channel]() mutable {
            channel.push(1);
            channel.finish();
        });
        QMetaObject::invokeMethod(
            receiver, [receiver] { delete receiver; }, Qt::QueuedConnection);
        producer.join();
    }
    // Everything posted to the receivers' thread has run once this has.
    std::atomic<bool> drained = false;
    QObject marker;
    marker.moveToThread(&receivers);
    QMetaObject::invokeMethod(
        &marker, [&] { drained = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([&] { return drained.load(); }));
    receivers.quit();
    receivers.wait();
    EXPECT_EQ(lateCalls, 0);
    EXPECT_LE(ends, 2000);
}
