#include "DownloadTesting.h"

#include "Sonari/VoiceModels.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Quillon/Activity.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"
#include "WhisperRuntimeTestSupport/ScriptedModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

using namespace Sonari;
using Brelin::DownloadUpdate;
using TestSupport::waitUntil;

namespace {

QByteArray payload(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 13) & 0xff);
    return bytes;
}

// A whisper model the runtime loads, so a download of it passes the check
// made before a downloaded model replaces anything.
QByteArray whisperModel()
{
    const std::vector<std::uint8_t> bytes = ScriptedModel::build(ScriptedModel::standardScript());
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// A catalogue row like `row` whose listed size is that of `model`.
GgmlVoiceModel listedAs(const GgmlVoiceModel& row, const QByteArray& model)
{
    const std::int64_t megabytes = std::max<std::int64_t>(1, std::llround(double(model.size()) / 1e6));
    return GgmlVoiceModel(row.variant(), row.language(), row.name(), QStringLiteral("fixture"), megabytes, false,
        row.downloadFileName());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Catalogue rows downloaded from a repository on the loopback server, as the
// repository setting names it.
class ModelDownloadTest : public DownloadTest {
protected:
    void SetUp() override
    {
        Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path());
        const QString address = m_server.url(QStringLiteral("/repo/"));
        GgmlVoiceModel::setRepositoryAddress([address] { return QUrl(address); });
    }
    void TearDown() override
    {
        GgmlVoiceModel::setRepositoryAddress({});
        Brelin::ModelStorage::setApplicationSupportDirectory({});
    }

    QString modelFile(const QString& name) const
    {
        return QDir(Brelin::ModelStorage::modelsDirectory()).filePath(name);
    }

    void writeModelFile(const QString& name, const QByteArray& content) const
    {
        QFile file(modelFile(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // Everything in the models folder, hidden files included.
    QStringList folderEntries() const
    {
        return QDir(Brelin::ModelStorage::modelsDirectory())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

};

TEST_F(ModelDownloadTest, FetchesTheRepositoryFileIntoTheModelsLocalNameWithProgress)
{
    const QByteArray body = whisperModel();
    // Pieces far enough apart that progress is reported before the end.
    m_server.route(QStringLiteral("/repo/ggml-medium.jp.bin"),
        {.body = body, .dripBytes = 64 * 1024, .dripInterval = std::chrono::milliseconds(5)});
    const AnyVoiceModel japanese(listedAs(VoiceModels::mediumJapanese(), body));
    EXPECT_FALSE(japanese.isDownloaded());

    start(japanese);
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(*m_end, QString()) << m_end->toStdString();
    EXPECT_TRUE(japanese.isDownloaded());
    EXPECT_EQ(readFile(modelFile("medium-ggml.ja.bin")), body);
    EXPECT_EQ(folderEntries(), QStringList{"medium-ggml.ja.bin"}) << "no temporary file is left";
    ASSERT_GE(m_updates.size(), 2u);
    EXPECT_TRUE(m_updates.back().isSuccess());
    double last = 0;
    for (std::size_t i = 0; i + 1 < m_updates.size(); ++i) {
        ASSERT_TRUE(m_updates[i].fraction().has_value());
        EXPECT_GE(*m_updates[i].fraction(), last);
        last = *m_updates[i].fraction();
    }
    EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST_F(ModelDownloadTest, ACompleteDownloadReplacesTheOldFile)
{
    writeModelFile("base-ggml.en.bin", "an older model");
    const QByteArray body = whisperModel();
    m_server.route(QStringLiteral("/repo/ggml-base.en.bin"), {.body = body});

    start(AnyVoiceModel(listedAs(VoiceModels::baseEnglish(), body)));
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(*m_end, QString()) << m_end->toStdString();
    EXPECT_EQ(readFile(modelFile("base-ggml.en.bin")), body);
    EXPECT_EQ(folderEntries(), QStringList{"base-ggml.en.bin"});
}

TEST_F(ModelDownloadTest, ALengthTheServerDoesNotAnnounceGivesIndeterminateProgress)
{
    const QByteArray body = whisperModel();
    m_server.route(QStringLiteral("/repo/ggml-small.bin"), {.body = body, .announceLength = false});
    start(AnyVoiceModel(listedAs(VoiceModels::smallMultilingual(), body)));
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, QString()) << m_end->toStdString();
    ASSERT_GE(m_updates.size(), 2u);
    EXPECT_EQ(m_updates.front(), DownloadUpdate::indeterminate());
    EXPECT_TRUE(m_updates.back().isSuccess());
}

TEST_F(ModelDownloadTest, AFileTheRepositoryDoesNotPublishFailsAndKeepsTheOldFile)
{
    writeModelFile("large-ggml.no.bin", "an older model");
    start(VoiceModels::largeV2Norwegian());
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_end->startsWith("Unable to download: the server answered 404")) << m_end->toStdString();
    EXPECT_EQ(readFile(modelFile("large-ggml.no.bin")), "an older model");
    EXPECT_EQ(folderEntries(), QStringList{"large-ggml.no.bin"});
    for (const DownloadUpdate& update : m_updates)
        EXPECT_FALSE(update.isSuccess());
}

TEST_F(ModelDownloadTest, CancellingKeepsTheOldFile)
{
    writeModelFile("small-ggml.en.bin", "an older model");
    // A first part, then the connection stays open without more.
    m_server.route(
        QStringLiteral("/repo/ggml-small.en.bin"), {.body = payload(4 * 1024 * 1024), .stopAfter = 64 * 1024});
    start(VoiceModels::smallEnglish());
    ASSERT_TRUE(waitUntil([this] { return !m_updates.empty(); }, transferTimeout));

    m_downloader->cancel();
    ASSERT_TRUE(waitForEnd());

    EXPECT_EQ(*m_end, "Unable to download: the download was cancelled.");
    ASSERT_TRUE(waitUntil([this] { return folderEntries() == QStringList{"small-ggml.en.bin"}; }, transferTimeout));
    EXPECT_EQ(readFile(modelFile("small-ggml.en.bin")), "an older model");
}

TEST_F(ModelDownloadTest, AModelAlreadyInstalledNeedsNoTransfer)
{
    QTemporaryDir installed;
    GgmlVoiceModel::setBundleDirectory(installed.path());
    QFile file(installed.filePath("tiny-ggml.various.bin"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    start(VoiceModels::tinyBundled());
    ASSERT_TRUE(waitForEnd());
    GgmlVoiceModel::setBundleDirectory({});
    EXPECT_EQ(*m_end, QString());
    EXPECT_EQ(m_updates, (std::vector<DownloadUpdate>{DownloadUpdate::progress(1.0), DownloadUpdate::success()}));
    EXPECT_EQ(m_server.requestCount(), 0);
}

} // namespace
