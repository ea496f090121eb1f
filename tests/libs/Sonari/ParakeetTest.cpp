#include "DownloadTesting.h"
#include "EngineEvents.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/FileSetDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Quillon/Activity.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

// Parakeet v3 on Linux: its files fetched from a repository on a loopback
// server (announced as the model hub announces them), checked, resumed and
// cancelled; then the engine on a replica of the published export (a small
// model of the same structure and file names, made by the transducer
// fixture script).

using namespace Sonari;
using Brelin::DownloadUpdate;
using TestSupport::waitUntil;

// A namespace of its own: the test program is built in unity batches.
namespace ParakeetTesting {

const QStringList setFiles
    = {"encoder-model.int8.onnx", "decoder_joint-model.int8.onnx", "vocab.txt", "config.json"};

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The replica's files, made once for the whole test program.
const QString& replicaFolder()
{
    static QTemporaryDir folder;
    static const bool made = [] {
        QProcess script;
        script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        script.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(ORVANTA_TRANSDUCER_SCRIPT), QStringLiteral("models"), folder.path()});
        script.waitForFinished(-1);
        return script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0;
    }();
    static const QString path = made ? folder.path() : QString();
    return path;
}

class ParakeetTest : public DownloadTest {
protected:
    void SetUp() override
    {
        Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path());
        const QString address = m_server.url(QStringLiteral("/hub/resolve/main/"));
        ParakeetVoiceModel::setRepositoryAddress([address] { return QUrl(address); });
        ASSERT_FALSE(replicaFolder().isEmpty()) << "the replica could not be made";
        for (const QString& name : setFiles)
            m_bodies[name] = readFile(QDir(replicaFolder()).filePath(name));
    }
    void TearDown() override
    {
        ParakeetVoiceModel::setRepositoryAddress({});
        Brelin::ModelStorage::setApplicationSupportDirectory({});
    }

    // The hub's form: a large file's head is a redirect announcing its size
    // and SHA-256; a small one is served as it is, without a checksum.
    LoopbackHttpServer::Route hubRoute(const QString& name) const
    {
        LoopbackHttpServer::Route route{.body = m_bodies.value(name), .ranges = true};
        if (name.endsWith(".onnx")) {
            route.headStatus = 302;
            route.headHeaders = "X-Linked-Size: " + QByteArray::number(route.body.size()) + "\r\nX-Linked-Etag: \""
                + sha256(route.body) + "\"\r\nLocation: /cdn/" + name.toUtf8() + "\r\n";
        }
        return route;
    }
    void serve(const QString& name, LoopbackHttpServer::Route route) { m_server.route("/hub/resolve/main/" + name, route); }
    void serveAll()
    {
        for (const QString& name : setFiles)
            serve(name, hubRoute(name));
    }

    QString folder() const { return QDir(Brelin::ModelStorage::modelsDirectory()).filePath("parakeet-v3"); }
    QStringList folderEntries() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    QList<LoopbackHttpServer::Capture> requestsOf(const QByteArray& method, const QString& name) const
    {
        QList<LoopbackHttpServer::Capture> found;
        for (const auto& request : m_server.requests())
            if (request.method == method && request.target.endsWith(name.toUtf8()))
                found.append(request);
        return found;
    }

    void start() { DownloadTest::start(m_model); }

    QHash<QString, QByteArray> m_bodies;
    const AnyVoiceModel m_model{VoiceModels::parakeetV3()};
};

TEST_F(ParakeetTest, DownloadsEveryFileCheckedWithProgressAndRemovesThem)
{
    serveAll();
    EXPECT_FALSE(m_model.isDownloaded());
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, QString()) << m_end->toStdString();
    EXPECT_TRUE(m_model.isDownloaded());
    for (const QString& name : setFiles)
        EXPECT_EQ(readFile(QDir(folder()).filePath(name)), m_bodies[name]) << name.toStdString();
    QStringList expected = setFiles;
    expected.append(Brelin::FileSetDownloader::listName());
    expected.sort();
    EXPECT_EQ(folderEntries(), expected) << "no partial file is left";
    // Every head before any data, so that a set that cannot be had whole
    // fetches nothing.
    ASSERT_EQ(m_server.requests().size(), 8);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(m_server.requests()[k].method, "HEAD");
    ASSERT_GE(m_updates.size(), 2u);
    EXPECT_TRUE(m_updates.back().isSuccess());
    double last = 0;
    for (std::size_t k = 0; k + 1 < m_updates.size(); ++k) {
        ASSERT_TRUE(m_updates[k].fraction().has_value());
        EXPECT_GE(*m_updates[k].fraction(), last);
        last = *m_updates[k].fraction();
    }
    EXPECT_DOUBLE_EQ(last, 1.0);
    EXPECT_EQ(m_model.localURL().toLocalFile(), folder());

    // A file that no longer has its size makes the set incomplete.
    QFile vocabulary(QDir(folder()).filePath("vocab.txt"));
    ASSERT_TRUE(vocabulary.open(QIODevice::Append));
    vocabulary.write("x");
    vocabulary.close();
    EXPECT_FALSE(m_model.isDownloaded());

    m_model.remove();
    EXPECT_FALSE(m_model.isDownloaded());
    EXPECT_FALSE(QFileInfo::exists(folder()));
}

TEST_F(ParakeetTest, ACutDownloadResumesWhereItStopped)
{
    serveAll();
    auto cut = hubRoute("encoder-model.int8.onnx");
    const qint64 half = cut.body.size() / 2;
    cut.stopAfter = half;
    cut.closeAfterStop = true;
    cut.stopOnce = true;
    serve("encoder-model.int8.onnx", cut);
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, QString()) << m_end->toStdString();
    EXPECT_TRUE(m_model.isDownloaded());
    EXPECT_EQ(readFile(QDir(folder()).filePath("encoder-model.int8.onnx")), m_bodies["encoder-model.int8.onnx"]);
    // Qt may send the cut request once more on its own before it reports
    // the cut; the transfer's own resumption asks for the rest only.
    const auto gets = requestsOf("GET", "encoder-model.int8.onnx");
    ASSERT_GE(gets.size(), 2);
    EXPECT_TRUE(gets.front().header("Range").isEmpty());
    EXPECT_EQ(gets.back().header("Range"), "bytes=" + QByteArray::number(half) + "-");
}

TEST_F(ParakeetTest, AFileThatDoesNotMatchItsAnnouncedChecksumIsRefused)
{
    serveAll();
    auto wrong = hubRoute("decoder_joint-model.int8.onnx");
    wrong.body[10] = char(wrong.body[10] ^ 0x55);
    serve("decoder_joint-model.int8.onnx", wrong);
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, "Unable to download: “decoder_joint-model.int8.onnx” does not match its checksum and was "
                      "discarded. Try again.");
    EXPECT_FALSE(m_model.isDownloaded());
    EXPECT_FALSE(QFileInfo::exists(QDir(folder()).filePath("decoder_joint-model.int8.onnx")));
    EXPECT_FALSE(folderEntries().contains(".decoder_joint-model.int8.onnx.part"));
}

TEST_F(ParakeetTest, AMissingFileFailsBeforeAnyDataMoves)
{
    serveAll();
    m_server.route("/hub/resolve/main/vocab.txt", {404, "Not Found", "no such file"});
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, "Unable to download: the server answered 404 for “vocab.txt”.");
    for (const auto& request : m_server.requests())
        EXPECT_EQ(request.method, "HEAD");
    EXPECT_FALSE(m_model.isDownloaded());
}

TEST_F(ParakeetTest, ACancelledDownloadKeepsWhatArrivedForTheNextOne)
{
    serveAll();
    // A first part, then the connection stays open without more.
    auto stalls = hubRoute("encoder-model.int8.onnx");
    stalls.stopAfter = 64 * 1024;
    serve("encoder-model.int8.onnx", stalls);
    start();
    ASSERT_TRUE(waitUntil([this] { return !m_updates.empty(); }, transferTimeout));
    m_downloader->cancel();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, "Unable to download: the download was cancelled.");
    EXPECT_FALSE(m_model.isDownloaded());
    ASSERT_TRUE(waitUntil(
        [this] { return QFileInfo(QDir(folder()).filePath(".encoder-model.int8.onnx.part")).size() == 64 * 1024; },
        transferTimeout));

    serveAll();
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, QString()) << m_end->toStdString();
    EXPECT_TRUE(m_model.isDownloaded());
    EXPECT_EQ(requestsOf("GET", "encoder-model.int8.onnx").back().header("Range"), "bytes=65536-");
    EXPECT_EQ(readFile(QDir(folder()).filePath("encoder-model.int8.onnx")), m_bodies["encoder-model.int8.onnx"]);
}

TEST_F(ParakeetTest, TheEngineNeedsTheDownloadedModel)
{
    try {
        m_model.engine(VoiceLanguage::en, VoiceEngines::Config());
        ADD_FAILURE() << "an engine was made without the model";
    } catch (const VoiceEngines::Errors& error) {
        EXPECT_EQ(error.kind(), VoiceEngines::Errors::Case::modelUnavailable) << error.userMessage().toStdString();
    }
}

// A recording longer than one window: progress 0, then after each window,
// then 100 and every segment at once, with the language `auto` and times
// inside the recording.
TEST_F(ParakeetTest, TheEngineRecognisesWindowByWindowIntoSegments)
{
    serveAll();
    start();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(*m_end, QString()) << m_end->toStdString();
    const auto engine = m_model.engine(VoiceLanguage::de, VoiceEngines::Config());
    std::vector<float> samples(16000 * 62);
    std::uint32_t seed = 3;
    for (auto& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = float(std::int32_t(seed >> 8) % 3000) / 30000.0f;
    }
    const Collected run = collect(engine.transcribe(samples));
    ASSERT_FALSE(run.error);
    const auto progress = run.ofKind(VoiceEngines::Event::Kind::didProgress);
    ASSERT_EQ(progress.size(), 4u); // 0, after the windows at 0 and 26 s, 100
    EXPECT_EQ(progress.front().state.progress, 0);
    EXPECT_GT(progress[1].state.progress, 0);
    EXPECT_LT(progress[2].state.progress, 100);
    EXPECT_GT(progress[2].state.progress, progress[1].state.progress);
    EXPECT_EQ(progress.back().state.progress, 100);
    ASSERT_EQ(run.ofKind(VoiceEngines::Event::Kind::didComputeSegments).size(), 1u);
    EXPECT_EQ(run.events.back().kind, VoiceEngines::Event::Kind::didComputeSegments);
    EXPECT_EQ(run.events.back().state.progress, 100);
    for (const auto& event : run.events) {
        EXPECT_EQ(event.state.lang, VoiceLanguage::auto_);
        EXPECT_EQ(event.state.model.id(), "parakeet-v3");
    }
    const auto segments = run.segments();
    ASSERT_FALSE(segments.isEmpty());
    for (const auto& segment : segments) {
        EXPECT_GE(segment.startTimeMillis(), 0);
        EXPECT_LE(segment.endTimeMillis(), 62'080);
    }
    EXPECT_GT(segments.back().endTimeMillis(), 52'000);
}

} // namespace ParakeetTesting
