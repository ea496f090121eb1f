#include "ScriptedBackend.h"

#include "Talvo/SpeakerModels.h"

#include "Brelin/ModelStorage.h"

#include "Core/Error.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

using namespace Talvo;
using Kind = SpeakerEngines::Stage::Kind;

namespace {

struct Outcome {
    std::vector<SpeakerEngines::Update> updates;
    std::exception_ptr error;

    std::vector<Kind> stages() const
    {
        std::vector<Kind> kinds;
        for (const auto& u : updates)
            kinds.push_back(u.stage.kind);
        return kinds;
    }
    bool cancelled() const
    {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const Core::CancelledError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
};

// Runs a task to its end on this thread, as an activity's worker does.
Outcome run(SpeakerEngines::DetectTask& task)
{
    Core::Channel<SpeakerEngines::Update> channel;
    task.start(channel);
    Outcome outcome;
    try {
        while (auto u = channel.next())
            outcome.updates.push_back(*u);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

std::shared_ptr<SpeakerEngines::DetectTask> taskOver(const std::shared_ptr<ScriptedBackend>& backend, std::size_t samples = 1000)
{
    SortformerSpeakerModel model(SortformerVariant::default_, false, backend);
    return model.engine().detect(std::vector<float>(samples, 0.1f));
}

DiarizerBackend::TimelineSegment turn(int speaker, int start, int end)
{
    return { speaker, start, end, 0.08f, QStringLiteral("Speaker %1").arg(speaker) };
}

TEST(SortformerDetection, WalksTheStagesAndEndsWithSortedTurns)
{
    auto backend = std::make_shared<ScriptedBackend>();
    backend->timeline = { { turn(0, 12, 25), turn(0, 30, 31) }, {}, { turn(2, 5, 10), turn(2, 12, 13) } };
    backend->onProcess = [](const std::vector<float>& samples, const auto& progress, std::stop_token) {
        progress(400, std::int64_t(samples.size()), 1);
        progress(1000, std::int64_t(samples.size()), 2);
    };
    auto task = taskOver(backend);
    const auto outcome = run(*task);
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(outcome.stages(), (std::vector<Kind> { Kind::preparing, Kind::loadingModels, Kind::initializing,
                                    Kind::detecting, Kind::detecting, Kind::detecting, Kind::done }));
    EXPECT_EQ(outcome.updates[4].done, 400);
    EXPECT_EQ(outcome.updates.back().done, 1000);
    EXPECT_EQ(outcome.updates.back().total, 1000);
    EXPECT_EQ(backend->loadedWith, SortformerStreamingSettings::preset(SortformerVariant::default_));
    EXPECT_EQ(backend->postProcessing, SortformerPostProcessing());

    // Frames of 80 ms in single precision, truncated: 5 → 399, 10 → 799,
    // 12 → 960, 25 → 2000. Equal starts keep speaker order.
    const auto& speakers = outcome.updates.back().stage.speakers;
    const std::vector<Speakers::Speaker> expected = {
        { 2, QStringLiteral("Speaker 2"), 399, 799 },
        { 0, QStringLiteral("Speaker 0"), 960, 2000 },
        { 2, QStringLiteral("Speaker 2"), 960, 1040 },
        { 0, QStringLiteral("Speaker 0"), 2399, 2480 }, // 30 × 0.08f × 1000 = 2399.9998
    };
    EXPECT_EQ(speakers, expected);
}

TEST(SortformerDetection, EmptyAudioEndsWithNoSpeakers)
{
    auto backend = std::make_shared<ScriptedBackend>();
    auto task = taskOver(backend, 0);
    const auto outcome = run(*task);
    ASSERT_FALSE(outcome.error);
    for (const auto& u : outcome.updates)
        EXPECT_EQ(u.total, 0);
    EXPECT_TRUE(outcome.updates.back().stage.speakers.empty());
}

TEST(SortformerDetection, CancelBeforeStartLoadsNothing)
{
    auto backend = std::make_shared<ScriptedBackend>();
    auto task = taskOver(backend);
    task->cancel();
    const auto outcome = run(*task);
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_EQ(outcome.stages(), std::vector<Kind> { Kind::preparing });
    EXPECT_EQ(backend->loads, 0);
}

TEST(SortformerDetection, CancelWhileLoadingEndsBeforeInitializing)
{
    auto backend = std::make_shared<ScriptedBackend>();
    auto task = taskOver(backend);
    backend->onLoad = [&] { task->cancel(); };
    const auto outcome = run(*task);
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_EQ(outcome.stages(), (std::vector<Kind> { Kind::preparing, Kind::loadingModels }));
}

TEST(SortformerDetection, CancelWhileProcessingStopsTheBackend)
{
    auto backend = std::make_shared<ScriptedBackend>();
    auto task = taskOver(backend);
    backend->onProcess = [&](const std::vector<float>&, const auto& progress, std::stop_token stop) {
        progress(100, 1000, 1);
        std::thread([&] { task->cancel(); }).join();
        EXPECT_TRUE(stop.stop_requested());
    };
    const auto outcome = run(*task);
    EXPECT_TRUE(outcome.cancelled());
    EXPECT_TRUE(backend->processingStopped);
    EXPECT_EQ(outcome.stages().back(), Kind::detecting);
}

TEST(SortformerDetection, ConsumerLeavingStopsTheWork)
{
    auto backend = std::make_shared<ScriptedBackend>();
    auto task = taskOver(backend);
    Core::Channel<SpeakerEngines::Update> channel;
    backend->onProcess = [&](const std::vector<float>&, const auto&, std::stop_token) { channel.cancel(); };
    task->start(channel);
    EXPECT_TRUE(backend->processingStopped);
}

// The published step runs on our inference, so the catalogue offers the
// default variant as the speaker model of the transcription, and names its
// file and folder for someone who puts it there by hand.
TEST(SortformerDetection, HereThePublishedModelIsTheDefault)
{
    const auto model = SpeakerModelValues::sortformerDefault();
    EXPECT_TRUE(model.isDownloadable());
    EXPECT_TRUE(model.runsHere());
    ASSERT_TRUE(SpeakerModels::defaultModel());
    EXPECT_EQ(SpeakerModels::defaultModel()->id(), QStringLiteral("sortformer-SortformerV2"));
    const QTemporaryDir support;
    Brelin::ModelStorage::setApplicationSupportDirectory(support.path());
    EXPECT_TRUE(model.modelFiles().startsWith(QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx in ")))
        << model.modelFiles().toStdString();
    EXPECT_TRUE(model.modelFiles().endsWith(QStringLiteral("sortformer"))) << model.modelFiles().toStdString();
    Brelin::ModelStorage::setApplicationSupportDirectory({});
}

TEST(SortformerDownload, ReportsZeroThenOneThenSuccess)
{
    auto backend = std::make_shared<ScriptedBackend>();
    SortformerSpeakerModel model(SortformerVariant::lowLatency, false, backend);
    auto downloader = model.downloader();
    Core::Channel<Brelin::DownloadUpdate> updates;
    downloader.start(updates);
    std::vector<Brelin::DownloadUpdate> seen;
    while (auto u = updates.next())
        seen.push_back(*u);
    EXPECT_EQ(seen, (std::vector<Brelin::DownloadUpdate> { Brelin::DownloadUpdate::progress(0.0),
                        Brelin::DownloadUpdate::progress(1.0), Brelin::DownloadUpdate::success() }));
    EXPECT_EQ(backend->loadedWith, SortformerStreamingSettings::preset(SortformerVariant::lowLatency));

    backend->onLoad = [] { throw Core::Error(QStringLiteral("offline")); };
    Core::Channel<Brelin::DownloadUpdate> failing;
    model.downloader().start(failing);
    EXPECT_EQ(failing.next(), Brelin::DownloadUpdate::progress(0.0));
    EXPECT_THROW(failing.next(), Core::Error);
}

TEST(SortformerFiles, DownloadedFollowsTheDiskAndRemoveDeletes)
{
    auto backend = std::make_shared<ScriptedBackend>();
    SortformerSpeakerModel model(SortformerVariant::highLatency, false, backend);
    EXPECT_FALSE(model.isDownloaded());
    EXPECT_NO_THROW(model.remove());
    QDir().mkpath(backend->modelPath(SortformerVariant::highLatency) + QStringLiteral("/weights"));
    EXPECT_TRUE(model.isDownloaded());
    model.remove();
    EXPECT_FALSE(model.isDownloaded());
}

} // namespace
