#include "Talvo/Sortformer.h"

#include "Brelin/FileSetDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Core/Error.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

// Sortformer on our own inference: the step's file fetched from a
// repository on a loopback server (announced as the model hub announces
// it), shared by the three variants, then a detection over a replica of the
// published step (a small model of the same structure and file name, made
// by the speaker fixture script).

using namespace Talvo;

// A namespace of its own: the test program is built in unity batches.
namespace SortformerOnnxTesting {

using Kind = SpeakerEngines::Stage::Kind;
const QString stepName = QStringLiteral("diar_streaming_sortformer_4spk-v2.onnx");

QByteArray replica()
{
    static QTemporaryDir folder;
    static const QByteArray bytes = [] {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(ORVANTA_SORTFORMER_SCRIPT), QStringLiteral("models"), folder.path() });
        script.waitForFinished(-1);
        QFile file(folder.filePath(QStringLiteral("sortformer-step.onnx")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    return bytes;
}

// A valid model file of an operator our inference does not run.
QByteArray unsupportedStep()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("unsupported.onnx"));
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    script.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(ORVANTA_SPEAKER_SCRIPT), QStringLiteral("unsupported"), path });
    script.waitForFinished(-1);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `work` on a thread of its own while this one serves the loopback
// server's events, until it is done.
template <typename F> void aside(F work)
{
    std::atomic<bool> done = false;
    std::jthread worker([&] {
        work();
        done = true;
    });
    EXPECT_TRUE(TestSupport::waitUntil([&] { return done.load(); }, std::chrono::seconds(120)));
}

struct Outcome {
    std::vector<SpeakerEngines::Update> updates;
    std::exception_ptr error;
    std::vector<Kind> stages() const
    {
        std::vector<Kind> kinds;
        for (const auto& u : updates)
            if (kinds.empty() || kinds.back() != u.stage.kind)
                kinds.push_back(u.stage.kind);
        return kinds;
    }
};

Outcome run(SpeakerEngines::DetectTask& task)
{
    Outcome outcome;
    aside([&] {
        Core::Channel<SpeakerEngines::Update> channel;
        std::jthread worker([&task, channel] { task.start(channel); });
        try {
            while (auto u = channel.next())
                outcome.updates.push_back(*u);
        } catch (...) {
            outcome.error = std::current_exception();
        }
    });
    return outcome;
}

std::optional<QString> download(const SortformerSpeakerModel& model, std::vector<Brelin::DownloadUpdate>* seen = nullptr)
{
    std::optional<QString> error;
    aside([&] {
        auto downloader = model.downloader();
        Core::Channel<Brelin::DownloadUpdate> updates;
        std::jthread worker([&downloader, updates]() mutable { downloader.start(updates); });
        try {
            while (auto u = updates.next())
                if (seen)
                    seen->push_back(*u);
        } catch (...) {
            error = Core::messageOf(std::current_exception());
        }
    });
    return error;
}

class SortformerOnnxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path());
        const QString address = m_server.url(QStringLiteral("/hub/resolve/main/"));
        setSortformerRepository([address] { return QUrl(address); });
        m_body = replica();
        ASSERT_FALSE(m_body.isEmpty()) << "the replica could not be made";
    }
    void TearDown() override
    {
        setSortformerRepository({});
        Brelin::ModelStorage::setApplicationSupportDirectory({});
    }
    // The hub's form: the head is a redirect announcing size and SHA-256.
    void serve(const QByteArray& announcedSha)
    {
        LoopbackHttpServer::Route route { .body = m_body, .ranges = true };
        route.headStatus = 302;
        route.headHeaders = "X-Linked-Size: " + QByteArray::number(m_body.size()) + "\r\nX-Linked-Etag: \""
            + announcedSha + "\"\r\nLocation: /cdn/" + stepName.toUtf8() + "\r\n";
        m_server.route("/hub/resolve/main/" + stepName, route);
    }
    QByteArray sha() const { return QCryptographicHash::hash(m_body, QCryptographicHash::Sha256).toHex(); }

    QTemporaryDir m_support;
    LoopbackHttpServer m_server;
    QByteArray m_body;
};

// One file for the three variants: fetched with its progress by one, there
// for all, removed by any.
TEST_F(SortformerOnnxTest, TheVariantsShareOneCheckedFile)
{
    serve(sha());
    const auto low = SpeakerModelValues::sortformerLowLatency();
    const auto high = SpeakerModelValues::sortformerHighLatency();
    EXPECT_TRUE(low.isDownloadable());
    EXPECT_FALSE(low.isDownloaded());
    std::vector<Brelin::DownloadUpdate> seen;
    const auto error = download(low, &seen);
    EXPECT_FALSE(error.has_value()) << error.value_or(QString()).toStdString();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), Brelin::DownloadUpdate::success());
    EXPECT_TRUE(low.isDownloaded());
    EXPECT_TRUE(high.isDownloaded());
    EXPECT_TRUE(SpeakerModelValues::sortformerDefault().isDownloaded());
    high.remove();
    EXPECT_FALSE(low.isDownloaded());
    EXPECT_NO_THROW(high.remove()) << "nothing left to remove is no error";
}

TEST_F(SortformerOnnxTest, AFileUnlikeItsChecksumIsRefused)
{
    serve(QByteArray(64, 'a'));
    const auto model = SpeakerModelValues::sortformerDefault();
    const auto error = download(model);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
    EXPECT_FALSE(model.isDownloaded());
}

// A step file our inference does not run fails detection with the refusal's
// own type, and the model names the refusal, so that the caller turns to
// another model, until a new copy is fetched; a file that is no model at all
// is an ordinary failure.
TEST_F(SortformerOnnxTest, AStepOurInferenceDoesNotRunIsRefusedAsUnsupported)
{
    struct Row {
        const char* name;
        QByteArray body;
        bool unsupported;
    };
    const Row rows[] = {
        { "unknown operator", unsupportedStep(), true },
        { "no model", QByteArrayLiteral("not a model"), false },
    };
    const auto model = SpeakerModelValues::sortformerDefault();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.body.isEmpty());
        m_body = row.body;
        serve(sha());
        for (int detection = 0; detection < 2; ++detection) {
            SCOPED_TRACE(detection);
            const auto outcome = run(*model.engine().detect(std::vector<float>(16000, 0.1f)));
            ASSERT_TRUE(outcome.error);
            bool refused = false;
            try {
                std::rethrow_exception(outcome.error);
            } catch (const UnsupportedModelError& e) {
                refused = true;
                EXPECT_TRUE(e.userMessage().contains(QStringLiteral("Unsupported ONNX operator: NonMaxSuppression")))
                    << e.userMessage().toStdString();
            } catch (const Core::Error&) {
            }
            EXPECT_EQ(refused, row.unsupported);
            EXPECT_EQ(!model.refusal().isEmpty(), row.unsupported) << model.refusal().toStdString();
        }
        model.remove();
        EXPECT_TRUE(model.refusal().isEmpty()) << "a new copy is tried again";
    }
}

// The first detection fetches the file in its loading stage, then runs the
// streaming loop with progress over the samples, and ends with turns sorted
// by start, each labelled by its speaker.
TEST_F(SortformerOnnxTest, DetectionFetchesTheModelAndGivesSortedTurns)
{
    serve(sha());
    const auto model = SpeakerModelValues::sortformerDefault();
    std::vector<float> samples(16000 * 12);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i / 16000) % 4 < 2 ? 0.3f * float(std::sin(double(i) * 0.05 * (1 + (i / 32000) % 3))) : 0.0f;
    const auto outcome = run(*model.engine().detect(samples));
    ASSERT_FALSE(outcome.error) << Core::messageOf(outcome.error).toStdString();
    EXPECT_EQ(outcome.stages(),
        (std::vector<Kind> { Kind::preparing, Kind::loadingModels, Kind::initializing, Kind::detecting, Kind::done }));
    EXPECT_TRUE(model.isDownloaded());
    std::int64_t last = -1, detecting = 0;
    for (const auto& u : outcome.updates) {
        EXPECT_EQ(u.total, std::int64_t(samples.size()));
        if (u.stage.kind == Kind::detecting) {
            EXPECT_GE(u.done, last);
            last = u.done;
            ++detecting;
        }
    }
    EXPECT_EQ(last, std::int64_t(samples.size()));
    EXPECT_GT(detecting, 10) << "progress after each chunk";
    const auto& speakers = outcome.updates.back().stage.speakers;
    ASSERT_FALSE(speakers.empty());
    for (std::size_t k = 0; k < speakers.size(); ++k) {
        EXPECT_EQ(speakers[k].label, QStringLiteral("Speaker %1").arg(speakers[k].id));
        EXPECT_LT(speakers[k].startMillis, speakers[k].endMillis);
        EXPECT_LE(speakers[k].endMillis, 12000 + 80);
        if (k > 0)
            EXPECT_LE(speakers[k - 1].startMillis, speakers[k].startMillis);
    }
    // A second detection loads the file it finds, fetching nothing.
    const auto requests = m_server.requests().size();
    const auto again = run(*SpeakerModelValues::sortformerHighLatency().engine().detect(samples));
    EXPECT_FALSE(again.error);
    EXPECT_EQ(m_server.requests().size(), requests);
}

// Without the file and without a server that has it, the detection fails in
// its loading stage with a message.
TEST_F(SortformerOnnxTest, AModelThatCannotBeFetchedFailsTheLoadingStage)
{
    m_server.route("/hub/resolve/main/" + stepName, { 404, "Not Found", "no such file" });
    const auto outcome = run(*SpeakerModelValues::sortformerDefault().engine().detect(std::vector<float>(16000, 0.0f)));
    EXPECT_EQ(outcome.stages(), (std::vector<Kind> { Kind::preparing, Kind::loadingModels }));
    ASSERT_TRUE(outcome.error);
    EXPECT_FALSE(Core::messageOf(outcome.error).isEmpty());
}

// A cancel during the streaming loop ends it at the next chunk with a
// cancellation.
TEST_F(SortformerOnnxTest, CancelStopsTheLoop)
{
    serve(sha());
    const auto model = SpeakerModelValues::sortformerDefault();
    ASSERT_EQ(download(model), std::nullopt);
    auto task = model.engine().detect(std::vector<float>(16000 * 60, 0.01f));
    bool cancelled = false;
    std::int64_t last = 0;
    aside([&] {
        Core::Channel<SpeakerEngines::Update> channel;
        std::jthread worker([task, channel] { task->start(channel); });
        try {
            while (auto u = channel.next())
                if (u->stage.kind == Kind::detecting && (last = u->done) > 0)
                    task->cancel();
        } catch (const Core::CancelledError&) {
            cancelled = true;
        }
    });
    EXPECT_TRUE(cancelled);
    EXPECT_LT(last, 16000 * 60) << "the loop stopped early";
}

} // namespace SortformerOnnxTesting
