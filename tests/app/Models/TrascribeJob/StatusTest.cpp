/*
 * Checks the state a transcription run shows to the user: stage, progress, description and
 * estimated time left. The progress() overloads drive it, one taking a stage and the other a
 * fraction, and each may carry a detail text. Entering a different stage resets the progress and
 * the text, while repeating the current stage keeps the progress. The time estimate relies on the
 * injected clock, which the tests move by hand. The last tests cover the stage texts and the order
 * of stages.
 */
#include "Models/TrascribeJob/TranscribeStatus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Model::TranscribeStatus;
using Stage = TranscribeStatus::Stage;

class StatusTest : public ::testing::Test {
protected:
    // Declared before m_status, whose clock reads this member through the captured pointer on each
    // call, so it is initialised by the time the clock exists.
    QDateTime m_now = QDateTime(QDate(2026, 3, 14), QTime(9, 0));
    TranscribeStatus m_status{Model::Clock([this] { return m_now; }, QLocale::c())};
};

TEST_F(StatusTest, ANewStatusIsIdle)
{
    EXPECT_EQ(m_status.stage(), Stage::none);
    EXPECT_EQ(m_status.progress(), 0);
    EXPECT_EQ(m_status.description(), QStringLiteral("None"));
    EXPECT_FALSE(m_status.isActive());
    EXPECT_FALSE(m_status.estimatedTimeRemaining());
}

TEST_F(StatusTest, TheStageAlreadyHeldOnlyTakesADetailText)
{
    m_status.progress(Stage::detectingSpeakers);
    m_status.progress(0.4);
    int calls = 0;
    QSignalSpy stages(&m_status, &TranscribeStatus::stageChanged);
    // Without a detail text, a repeat of the current stage changes nothing: the description, the
    // 0.4 and the callback count stay as they were.
    m_status.progress(Stage::detectingSpeakers, std::nullopt, [&](Stage) { ++calls; });
    EXPECT_EQ(m_status.description(), QStringLiteral("Detecting speakers..."));
    m_status.progress(Stage::detectingSpeakers, QStringLiteral("Stopping..."), [&](Stage) { ++calls; });
    EXPECT_EQ(m_status.description(), QStringLiteral("Stopping..."));
    EXPECT_EQ(m_status.progress(), 0.4);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(stages.count(), 0);
}

TEST_F(StatusTest, ANewStageStartsFromZeroWithItsTextAndCallsBack)
{
    // Transcoding runs to 1.0 first, so the zero checked below can only come from the change of
    // stage.
    m_status.progress(Stage::transcoding);
    m_status.progress(1.0);
    std::optional<Stage> reported;
    m_status.progress(Stage::failed, QStringLiteral("The file has no audio"), [&](Stage s) { reported = s; });
    EXPECT_EQ(m_status.progress(), 0);
    EXPECT_EQ(m_status.description(), QStringLiteral("The file has no audio"));
    EXPECT_EQ(reported, Stage::failed);
    // With no detail text the description falls back to the stage's raw value, and the earlier
    // failure message is gone.
    m_status.progress(Stage::done);
    EXPECT_EQ(m_status.description(), QStringLiteral("Done"));
    EXPECT_FALSE(m_status.isActive());
}

TEST_F(StatusTest, TheClockRunsFromTheStartOfTranscription)
{
    m_status.progress(Stage::transcripting);
    EXPECT_TRUE(m_status.isActive());
    m_now = m_now.addSecs(30);
    m_status.progress(Stage::transcripting); // held: the first start time stays
    m_status.progress(0.01);
    // Thirty seconds at 1% would extrapolate to 2970 more, so a fraction this small gives no
    // estimate.
    EXPECT_FALSE(m_status.estimatedTimeRemaining());
    m_status.progress(0.5, QStringLiteral("Transcribing..."));
    // Half the work took 30 seconds, so the other half is expected to take 30: elapsed * (1 -
    // progress) / progress.
    EXPECT_EQ(m_status.estimatedTimeRemaining(), 30.0);
    EXPECT_EQ(m_status.description(), QStringLiteral("Transcribing..."));
    EXPECT_EQ(m_status.stage(), Stage::transcripting);
    m_status.progress(1.0);
    EXPECT_EQ(m_status.estimatedTimeRemaining(), 0.0);

    // Another stage drops the clock; coming back starts it again.
    m_status.progress(Stage::detectingSpeakers);
    m_status.progress(0.5);
    // Progress alone gives no estimate; it takes the start time that the transcripting stage
    // records.
    EXPECT_FALSE(m_status.estimatedTimeRemaining());
    m_status.progress(Stage::transcripting);
    m_now = m_now.addSecs(10);
    m_status.progress(0.5);
    // Ten seconds at one half leave ten. Had the first start time survived the detour, 40 seconds
    // would have elapsed and the estimate would be 40.
    EXPECT_EQ(m_status.estimatedTimeRemaining(), 10.0);
}

TEST(StageText, RawValuesRoundTripAndNothingElseIsAStage)
{
    const QList<std::pair<Stage, QString>> table{{Stage::transcripting, QStringLiteral("Transcripting...")},
        {Stage::transcoding, QStringLiteral("Transcoding...")},
        {Stage::detectingSpeakers, QStringLiteral("Detecting speakers...")},
        {Stage::cancelled, QStringLiteral("Cancelled")}, {Stage::failed, QStringLiteral("Failed")},
        {Stage::done, QStringLiteral("Done")}, {Stage::none, QStringLiteral("None")}};
    for (const auto& [stage, text] : table) {
        EXPECT_EQ(TranscribeStatus::rawValue(stage), text);
        EXPECT_EQ(TranscribeStatus::fromRawValue(text), stage);
    }
    // A description shown during the run is not a raw value: the stage's own text is
    // "Transcripting...". The match is also case-sensitive, so "done" is refused.
    EXPECT_FALSE(TranscribeStatus::fromRawValue(QStringLiteral("Transcribing...")));
    EXPECT_FALSE(TranscribeStatus::fromRawValue(QStringLiteral("done")));
}

// A run goes from none through transcoding and transcripting to done. Speaker detection is not on
// that path but leads to done as well, and the three end stages map to themselves, so asking for
// the next stage never restarts a finished, failed or cancelled job.
TEST(StageText, NextStageFollowsThePipeline)
{
    const QList<std::pair<Stage, Stage>> table{{Stage::none, Stage::transcoding},
        {Stage::transcoding, Stage::transcripting}, {Stage::transcripting, Stage::done},
        {Stage::detectingSpeakers, Stage::done}, {Stage::cancelled, Stage::cancelled},
        {Stage::failed, Stage::failed}, {Stage::done, Stage::done}};
    for (const auto& [from, to] : table)
        EXPECT_EQ(TranscribeStatus::next(from), to) << qPrintable(TranscribeStatus::rawValue(from));
}

} // namespace
