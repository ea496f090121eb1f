#include "DownloadTesting.h"

#include "Sonari/QwenDownloader.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Quillon/Activity.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Sonari;
using Brelin::DownloadUpdate;
using TestSupport::waitUntil;

namespace {

const QString qwenRepo = QStringLiteral("mlx-community/Qwen3-ASR-0.6B-4bit");

QByteArray weights()
{
    QByteArray bytes(3 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 31 + i / 977) & 0xff);
    return bytes;
}

// The files of the repository: the weights as the hub keeps large files
// (SHA-256), the others in git (the blob's SHA-1), and one nobody needs.
struct Repository {
    QMap<QString, QByteArray> files = {{"model.safetensors", weights()}, {"config.json", "{\"model_type\":\"x\"}"},
        {"vocab.json", "{\"a\":0}"}, {"merges.txt", "#version: 0.2\n"}, {"tokenizer_config.json", "{}"},
        {"README.md", "# readme"}};
    QMap<QString, QByteArray> listedSha256; // overrides

    QByteArray listing() const
    {
        QJsonArray entries;
        for (auto it = files.begin(); it != files.end(); ++it) {
            QJsonObject o{{"type", "file"}, {"path", it.key()}, {"size", qint64(it.value().size())}};
            if (it.key().endsWith(".safetensors")) {
                const QByteArray sha = listedSha256.value(
                    it.key(), QCryptographicHash::hash(it.value(), QCryptographicHash::Sha256).toHex());
                o.insert("oid", QString(40, u'0'));
                o.insert("lfs", QJsonObject{{"oid", QString::fromLatin1(sha)}, {"size", qint64(it.value().size())}});
            } else {
                const QByteArray blob = "blob " + QByteArray::number(it.value().size()) + '\0' + it.value();
                o.insert("oid", QString::fromLatin1(QCryptographicHash::hash(blob, QCryptographicHash::Sha1).toHex()));
            }
            entries.append(o);
        }
        entries.append(QJsonObject{{"type", "directory"}, {"path", "sub"}, {"oid", QString(40, u'1')}});
        entries.append(QJsonObject{{"type", "file"}, {"path", "../escape.safetensors"}, {"size", 1},
            {"oid", QString(40, u'2')}});
        return QJsonDocument(entries).toJson();
    }
};

class QwenDownloadTest : public DownloadTest {
protected:
    void SetUp() override
    {
        Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path());
        const QString hub = m_server.url(QStringLiteral("/"));
        QwenDownloader::setHubAddress([hub] { return QUrl(hub); });
    }
    void TearDown() override
    {
        QwenDownloader::setHubAddress({});
        Brelin::ModelStorage::setApplicationSupportDirectory({});
    }

    static QString listingPath() { return "/api/models/" + qwenRepo + "/tree/main"; }
    static QString filePath(const QString& name) { return "/" + qwenRepo + "/resolve/main/" + name; }

    LoopbackHttpServer::Route listingRoute() const { return {.body = m_repository.listing()}; }

    void serve()
    {
        m_server.route(listingPath(), listingRoute());
        for (auto it = m_repository.files.begin(); it != m_repository.files.end(); ++it)
            m_server.route(filePath(it.key()), {.body = it.value()});
    }

    QString folder() const { return QwenVoiceModel::modelFolder(QwenVoiceModel::Variant::asr06B_4bit); }

    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QByteArray read(const QString& name) const
    {
        QFile f(QDir(folder()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    void start() { DownloadTest::start(AnyVoiceModel(m_model)); }

    bool downloaded() const { return AnyVoiceModel(m_model).isDownloaded(); }

    Repository m_repository;
    const QwenVoiceModel m_model = VoiceModels::qwen3ASR06B4bit();
};

const QStringList modelFiles = {"config.json", "merges.txt", "model.safetensors", "tokenizer_config.json", "vocab.json"};

} // namespace

TEST_F(QwenDownloadTest, FetchesTheListedFilesCheckedWithProgressConfigurationLast)
{
    serve();
    EXPECT_FALSE(downloaded());
    start();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(*m_end, QString()) << m_end->toStdString();

    EXPECT_TRUE(downloaded());
    QStringList kept = modelFiles;
    kept.append(Brelin::FileSetDownloader::listName());
    kept.sort();
    EXPECT_EQ(entries(), kept) << "the files and their list, nothing else and no partial file";
    for (const QString& name : modelFiles)
        EXPECT_EQ(read(name), m_repository.files.value(name)) << name.toStdString();
    EXPECT_TRUE(m_downloader->reportsProgress());
    ASSERT_GE(m_updates.size(), 2u);
    EXPECT_TRUE(m_updates.back().isSuccess());
    double last = 0;
    for (std::size_t i = 0; i + 1 < m_updates.size(); ++i) {
        ASSERT_TRUE(m_updates[i].fraction().has_value());
        EXPECT_GE(*m_updates[i].fraction(), last);
        last = *m_updates[i].fraction();
    }
    EXPECT_DOUBLE_EQ(last, 1.0);
    QStringList asked;
    for (const auto& r : m_server.requests())
        asked.append(QString::fromLatin1(r.target));
    EXPECT_EQ(asked.first(), listingPath());
    EXPECT_EQ(asked.at(1), filePath("model.safetensors")) << "the weights come first";
    EXPECT_EQ(asked.last(), filePath("config.json")) << "the configuration comes last";
    EXPECT_FALSE(asked.contains(filePath("README.md")));

    // A second download finds everything in place and fetches nothing.
    const int before = m_server.requestCount();
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, QString());
    EXPECT_EQ(m_server.requestCount(), before + 1) << "only the listing";
}

TEST_F(QwenDownloadTest, AFileThatDoesNotMatchItsListedChecksumIsRefused)
{
    m_repository.listedSha256["model.safetensors"] = QByteArray(64, 'a');
    serve();
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_end->contains("checksum")) << m_end->toStdString();
    EXPECT_FALSE(downloaded());
    EXPECT_TRUE(entries().isEmpty()) << entries().join(' ').toStdString();
}

// A file the hub keeps in git is checked against its blob's id.
TEST_F(QwenDownloadTest, AFileThatDoesNotMatchItsGitObjectIdIsRefused)
{
    serve();
    QByteArray damaged = m_repository.files.value("vocab.json");
    damaged[1] = 'b';
    m_server.route(filePath("vocab.json"), {.body = damaged});
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_end->contains("“vocab.json” arrived damaged")) << m_end->toStdString();
    EXPECT_FALSE(downloaded());
    EXPECT_FALSE(entries().contains("vocab.json"));
    EXPECT_FALSE(entries().contains(Brelin::FileSetDownloader::listName()));
}

TEST_F(QwenDownloadTest, ACutDownloadResumesFromWhereItStopped)
{
    serve();
    const QByteArray body = m_repository.files.value("model.safetensors");
    const qint64 cut = 1024 * 1024;
    m_server.route(filePath("model.safetensors"), {.body = body, .stopAfter = cut, .closeAfterStop = true});
    start();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(m_end->startsWith("Unable to download")) << m_end->toStdString();
    EXPECT_FALSE(downloaded());
    EXPECT_EQ(entries(), QStringList{".model.safetensors.part"});

    // The listing again, then only the rest of the weights.
    m_server.answerNext(listingRoute());
    const qint64 kept = QFileInfo(QDir(folder()).filePath(".model.safetensors.part")).size();
    ASSERT_GT(kept, 0);
    m_server.answerNext({.status = 206, .reason = "Partial Content", .body = body.mid(kept),
        .extraHeaders = "Content-Range: bytes " + QByteArray::number(kept) + "-" + QByteArray::number(body.size() - 1)
            + "/" + QByteArray::number(body.size()) + "\r\n"});
    start();
    ASSERT_TRUE(waitForEnd());
    ASSERT_EQ(*m_end, QString()) << m_end->toStdString();
    EXPECT_EQ(read("model.safetensors"), body);
    EXPECT_TRUE(downloaded());
    const auto& requests = m_server.requests();
    const auto resumed = std::find_if(requests.begin(), requests.end(), [&](const auto& r) {
        return r.target == filePath("model.safetensors").toLatin1() && !r.header("Range").isEmpty();
    });
    ASSERT_NE(resumed, requests.end());
    EXPECT_EQ(resumed->header("Range"), "bytes=" + QByteArray::number(kept) + "-");
}

TEST_F(QwenDownloadTest, CancellingStopsAndLeavesNoModel)
{
    serve();
    m_server.route(filePath("model.safetensors"), {.body = m_repository.files.value("model.safetensors"), .held = true});
    start();
    ASSERT_TRUE(waitUntil([this] { return m_server.heldAnswers() == 1; }, transferTimeout));
    m_downloader->cancel();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(*m_end, "Unable to download: the download was cancelled.");
    EXPECT_FALSE(downloaded());
    EXPECT_FALSE(entries().contains("model.safetensors"));
}

TEST_F(QwenDownloadTest, AHubThatRefusesOrListsNoModelFailsTheDownload)
{
    const auto failsWith = [&](const char* expected) {
        start();
        ASSERT_TRUE(waitForEnd());
        EXPECT_TRUE(m_end->contains(QString::fromUtf8(expected))) << m_end->toStdString();
        EXPECT_FALSE(downloaded());
        for (const DownloadUpdate& u : m_updates)
            EXPECT_FALSE(u.isSuccess());
    };
    failsWith("404");
    m_repository.files.remove("vocab.json");
    serve();
    failsWith("lacks “vocab.json”");
    m_server.route(listingPath(), {.body = "<html>login</html>"});
    failsWith("cannot be read");
}
