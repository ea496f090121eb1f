/*
 * Plays short scripts of steps against the stream hub for a single job and compares what each
 * listener received. The test body splits the script, turns every step into a call on the hub or
 * on a listener's channel, and lets pending events run before the next one. At the end it checks
 * the events, whether each stream ended and whether the job still counts as running. The cases fix
 * the hub's rules: a new listener starts with a snapshot of the text so far, takes the place of
 * the one before it, and ends at once when nothing is running.
 */
#include "Features/Summarization/Services/AutoSummaryStreamHub.h"

#include "TestSupport/WaitUntil.h"

#include <QObject>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using Summarization::AutoSummaryStreamHub;
using Kind = AutoSummaryStreamHub::Event::Kind;

namespace {

const QString job = QStringLiteral("job-1");

// One listener's view: what it received and whether its stream ended.
struct Listener {
    QObject receiver;
    QList<AutoSummaryStreamHub::Event> events;
    bool ended = false;
    // Declared last and so destroyed first, before the fields that its callbacks write to. It is
    // optional because the listener must exist before the hub hands out a channel.
    std::optional<Core::Channel<AutoSummaryStreamHub::Event>> channel;
};

// A snapshot carries the prompt and the loading flag; the other kinds below have no prompt and are
// not loading.
AutoSummaryStreamHub::Event snapshot(const char* text, const char* prompt, bool loading)
{
    return {Kind::snapshot, QString::fromUtf8(text), QString::fromUtf8(prompt), loading};
}
AutoSummaryStreamHub::Event token(const char* text)
{
    return {Kind::token, QString::fromUtf8(text), std::nullopt, false};
}
AutoSummaryStreamHub::Event completed(const char* text)
{
    return {Kind::completed, QString::fromUtf8(text), std::nullopt, false};
}
AutoSummaryStreamHub::Event failed(const char* text)
{
    return {Kind::failed, QString::fromUtf8(text), std::nullopt, false};
}

// Steps, separated by spaces: "start:P", "append:t", "complete:s", "fail:m",
// "detach", "listen:N" (a new listener N), "drop:N" (listener N stops
// listening).
struct HubCase {
    const char* name;
    const char* steps;
    // Keyed by the number given in "listen:N". A listener left out here is not checked, as with
    // the dropped ones.
    std::map<int, QList<AutoSummaryStreamHub::Event>> expected;
    // Needs an entry for every key of `expected`, because at() throws on a missing one.
    std::map<int, bool> ended;
    bool runningAfter;
};

class StreamHubTest : public ::testing::TestWithParam<HubCase> { };

TEST_P(StreamHubTest, ListenersSeeTheRunInOrder)
{
    const HubCase& c = GetParam();
    AutoSummaryStreamHub hub;
    std::map<int, std::unique_ptr<Listener>> listeners;
    for (const QString& step : QString::fromUtf8(c.steps).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString verb = step.section(QLatin1Char(':'), 0, 0);
        // Takes everything after the first colon, so an argument may hold colons itself but no
        // spaces; it is empty for "detach".
        const QString argument = step.section(QLatin1Char(':'), 1);
        if (verb == QLatin1String("start")) {
            hub.start(job, argument);
        } else if (verb == QLatin1String("append")) {
            hub.append(job, argument);
        } else if (verb == QLatin1String("complete")) {
            hub.complete(job, argument);
        } else if (verb == QLatin1String("fail")) {
            hub.fail(job, argument);
        } else if (verb == QLatin1String("detach")) {
            hub.detach(job);
        } else if (verb == QLatin1String("drop")) {
            listeners.at(argument.toInt())->channel->cancel();
        } else if (verb == QLatin1String("listen")) {
            auto listener = std::make_unique<Listener>();
            // Stays valid after the unique_ptr moves into the map, since the move passes on
            // ownership and leaves the object where it is. The callbacks depend on that.
            Listener* raw = listener.get();
            raw->channel = hub.stream(job);
            raw->channel->onReceive(
                &raw->receiver, [raw](const AutoSummaryStreamHub::Event& event) { raw->events.append(event); },
                [raw](std::exception_ptr) { raw->ended = true; });
            listeners[argument.toInt()] = std::move(listener);
        } else {
            FAIL() << "unknown step " << step.toStdString();
        }
        // Delivers what the step has sent before the next one acts; otherwise a later "drop" or
        // "listen" could cut in ahead of events still on their way.
        TestSupport::processPendingEvents();
    }
    for (const auto& [id, events] : c.expected) {
        SCOPED_TRACE(id);
        const Listener& listener = *listeners.at(id);
        EXPECT_EQ(listener.events, events);
        EXPECT_EQ(listener.ended, c.ended.at(id));
    }
    EXPECT_EQ(hub.isRunning(job), c.runningAfter);
}

// Text gathered before a listener arrives is merged: after "append:a append:b" it gets one
// snapshot "ab", then "c" as a token. This holds for text that arrives with nobody listening too,
// as after a detach. A detached stream just falls silent, while one replaced by a second listener
// ends. A second start sends the current listener an empty snapshot with the new prompt. Dropping
// a listener that was already replaced must leave its successor connected.
INSTANTIATE_TEST_SUITE_P(Sequences, StreamHubTest,
    ::testing::Values(HubCase{"neverRan", "listen:0", {{0, {}}}, {{0, true}}, false},
        HubCase{"subscribedAfterTwoTokens", "start:P append:a append:b listen:0 append:c",
            {{0, {snapshot("ab", "P", true), token("c")}}}, {{0, false}}, true},
        HubCase{"completed", "start:P listen:0 append:a complete:Sum listen:1 append:late",
            {{0, {snapshot("", "P", true), token("a"), completed("Sum")}}, {1, {}}}, {{0, true}, {1, true}}, false},
        HubCase{"failed", "start:P listen:0 fail:boom", {{0, {snapshot("", "P", true), failed("boom")}}},
            {{0, true}}, false},
        HubCase{"withoutAState", "append:x complete:y fail:z detach listen:0", {{0, {}}}, {{0, true}}, false},
        HubCase{"aSecondListenerEndsTheFirst", "start:P append:a listen:0 listen:1 append:b",
            {{0, {snapshot("a", "P", true)}}, {1, {snapshot("a", "P", true), token("b")}}}, {{0, true}, {1, false}},
            true},
        HubCase{"detachedThenSubscribedAgain", "start:P listen:0 append:a detach append:b listen:1 append:c",
            {{0, {snapshot("", "P", true), token("a")}}, {1, {snapshot("ab", "P", true), token("c")}}},
            {{0, false}, {1, false}}, true},
        HubCase{"aSecondStart", "start:P append:a listen:0 start:Q append:b",
            {{0, {snapshot("a", "P", true), snapshot("", "Q", true), token("b")}}}, {{0, false}}, true},
        HubCase{"aReplacedListenersEndLeavesItsSuccessor", "start:P listen:0 listen:1 drop:0 append:a",
            {{1, {snapshot("", "P", true), token("a")}}}, {{1, false}}, true},
        HubCase{"aListenerThatStopsDetachesOnlyItself", "start:P listen:0 append:a drop:0 append:b listen:1",
            {{1, {snapshot("ab", "P", true)}}}, {{1, false}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
