#include "Features/Recording/Models/Configuration.h"
#include "Features/Recording/Models/Health.h"
#include "Features/Recording/Models/RecordingError.h"
#include "Features/Recording/Models/State.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Recording;
using Status = Health::Status;

namespace {

enum class Field { voice, system, both };

struct RuleCase {
    const char* name;
    Health::Event event;
    Field field;
    Status status;
};

std::vector<RuleCase> ruleCases()
{
    const auto error = std::make_exception_ptr(RecordingError(QStringLiteral("The microphone was unplugged.")));
    return {
        { "streamDied", Health::StreamDied { error }, Field::system, Status::makeFailed(QStringLiteral("Stream stopped unexpectedly")) },
        { "writerFailed", Health::WriterFailed { error }, Field::both, Status::makeFailed(QStringLiteral("File writer failed")) },
        { "runtimeError", Health::RuntimeError { error }, Field::voice,
            Status::makeFailed(QStringLiteral("Runtime error: The microphone was unplugged.")) },
        { "deviceDisconnected", Health::DeviceDisconnected {}, Field::voice, Status::makeFailed(QStringLiteral("Device disconnected")) },
        { "tapDied", Health::TapDied {}, Field::system, Status::makeFailed(QStringLiteral("Audio tap died")) },
        { "bufferOverflowOfSystem", Health::BufferOverflow { QStringLiteral("system") }, Field::system,
            Status::makeDegraded(QString::fromUtf8("Buffer overflow \xE2\x80\x94 audio may be dropped")) },
        { "bufferOverflowOfVoice", Health::BufferOverflow { QStringLiteral("voice") }, Field::voice,
            Status::makeDegraded(QString::fromUtf8("Buffer overflow \xE2\x80\x94 audio may be dropped")) },
        { "interrupted", Health::Interrupted {}, Field::voice, Status::makeDegraded(QStringLiteral("Recording interrupted")) },
        // Restores only a degraded microphone; worked out per starting status.
        { "interruptionEnded", Health::InterruptionEnded {}, Field::voice, Status::makeOk() },
    };
}

} // namespace

// Every event applied to a health that is ok, degraded or failed on both
// tracks: exactly the named track changes, to the named status.
TEST(HealthRule, EachEventChangesItsTrackFromEveryStartingStatus)
{
    const std::vector<Status> starts = { Status::makeOk(), Status::makeDegraded(QStringLiteral("earlier")),
        Status::makeFailed(QStringLiteral("earlier")) };
    for (const RuleCase& rule : ruleCases()) {
        for (const Status& start : starts) {
            SCOPED_TRACE(std::string(rule.name) + " from " + start.reason.toStdString() + std::to_string(start.kind));
            const Health before { start, start };
            const Health after = before.applying(rule.event);

            Status expected = rule.status;
            if (std::holds_alternative<Health::InterruptionEnded>(rule.event))
                expected = start.kind == Status::degraded ? Status::makeOk() : start;
            const bool voiceChanges = rule.field != Field::system;
            const bool systemChanges = rule.field != Field::voice;
            EXPECT_EQ(after.voiceStatus, voiceChanges ? expected : start);
            EXPECT_EQ(after.systemStatus, systemChanges ? expected : start);
        }
    }
}

TEST(HealthRule, LaterEventsOverwriteEarlierOnesOfTheSameTrack)
{
    const Health fresh;
    EXPECT_EQ(fresh, (Health { Status::makeOk(), Status::makeOk() }));

    const Health disconnected = fresh.applying(Health::DeviceDisconnected {});
    EXPECT_EQ(disconnected.applying(Health::InterruptionEnded {}), disconnected);

    const Health interrupted = disconnected.applying(Health::Interrupted {});
    EXPECT_EQ(interrupted.voiceStatus, Status::makeDegraded(QStringLiteral("Recording interrupted")));
    EXPECT_EQ(interrupted.applying(Health::InterruptionEnded {}).voiceStatus, Status::makeOk());

    const Health overflowedTwice
        = fresh.applying(Health::BufferOverflow { QStringLiteral("system") }).applying(Health::BufferOverflow { QStringLiteral("system") });
    EXPECT_EQ(overflowedTwice, fresh.applying(Health::BufferOverflow { QStringLiteral("system") }));
}

TEST(RecordingState, EqualityIncludesTheCountdown)
{
    const State waiting3 { State::autoRecordingWaiting, 3 };
    EXPECT_EQ(waiting3, (State { State::autoRecordingWaiting, 3 }));
    EXPECT_NE(waiting3, (State { State::autoRecordingWaiting, 2 }));
    EXPECT_NE(waiting3, State { State::idle });
    EXPECT_EQ(State {}, State { State::idle });
}

TEST(SystemAudioMode, RawValuesAreExactAndCaseSensitive)
{
    using Mode = Configuration::SystemAudioMode;
    const struct {
        const char* raw;
        std::optional<Mode> mode;
    } cases[] = {
        { "screenCapture", Mode::screenCapture },
        { "audioTap", Mode::audioTap },
        { "ScreenCapture", std::nullopt },
        { "screencapture", std::nullopt },
        { "AUDIOTAP", std::nullopt },
        { " audioTap", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const auto mode = systemAudioModeFromRawValue(QString::fromLatin1(c.raw));
        EXPECT_EQ(mode, c.mode);
        if (mode) {
            EXPECT_EQ(rawValue(*mode), QString::fromLatin1(c.raw));
        }
    }
}

TEST(RecordingErrorValue, CarriesItsMessageAndCause)
{
    const auto cause = std::make_exception_ptr(std::runtime_error("disk full"));
    const RecordingError error(QStringLiteral("Writer finished with error"), cause);
    EXPECT_EQ(error.message(), QStringLiteral("Writer finished with error"));
    EXPECT_STREQ(error.what(), "Writer finished with error");
    EXPECT_EQ(Core::messageOf(error.underlying()), QStringLiteral("disk full"));
    EXPECT_FALSE(RecordingError(QStringLiteral("x")).underlying());
}
