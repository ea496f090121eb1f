#include "SpeakerFixtures.h"

#include "Processing/Diarization/ONNX.h"
#include "Processing/Diarization/OstrelSpeakerModel.h"

#include "Core/Error.h"
#include "Ostrel/Ostrel.h"
#include "Talvo/SpeakerModels.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using Speakers::ONNX;

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A model file of exactly `size` bytes: `model` with a description (the
// format's doc_string, field 6) appended to fill it out. `size` leaves room
// for a description of 128 to 16383 bytes.
QByteArray paddedModel(QByteArray model, qsizetype size)
{
    const qsizetype text = size - model.size() - 3;
    model.append(char(0x32));
    model.append(char(0x80 | (text & 0x7f)));
    model.append(char(text >> 7));
    model.append(QByteArray(text, 'x'));
    return model;
}

QByteArray fixture(const QString& name)
{
    return fileBytes(SpeakerTesting::modelFixtures() + u'/' + name);
}

class SpeakerModelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Nothing here reaches the built-in addresses.
        ONNX::setSource(ONNX::segmentation, {});
        ONNX::setSource(ONNX::embedding, {});
        SpeakerTesting::removeModels();
    }
    void TearDown() override
    {
        ONNX::setSource(ONNX::segmentation, {});
        ONNX::setSource(ONNX::embedding, {});
        SpeakerTesting::removeModels();
    }

    // Serves `body` at `path` as the source of `model`, announced with its
    // true size and checksum unless told otherwise.
    void serve(ONNX model, const QString& path, const QByteArray& body, LoopbackHttpServer::Route route = {})
    {
        route.body = body;
        m_server.route(path, route);
        ONNX::setSource(model.value(),
            {QUrl(m_server.url(path)), body.size(), QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()});
    }

    // Runs `work` on a worker while the server answers here; its error text.
    QString onWorker(const std::function<void()>& work)
    {
        std::atomic<bool> finished = false;
        QString error;
        std::thread worker([&] {
            try {
                work();
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
            finished = true;
        });
        EXPECT_TRUE(TestSupport::waitUntil([&] { return finished.load(); }, std::chrono::seconds(30)));
        worker.join();
        return error;
    }

    // Nothing but the installed models in the models folder: no partial file.
    static QStringList modelsFolder()
    {
        return QDir(QFileInfo(ONNX(ONNX::segmentation).localPath()).absolutePath())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    LoopbackHttpServer m_server;
};

TEST_F(SpeakerModelsTest, PresentFilesAreUsedWithoutARequest)
{
    SpeakerTesting::installModels();
    serve(ONNX::segmentation, QStringLiteral("/seg"), "never fetched");
    Speakers::OstrelSpeakerModel model;
    EXPECT_TRUE(model.isDownloaded());
    EXPECT_EQ(onWorker([&] { model.engine(); }), QString());
    EXPECT_EQ(m_server.requestCount(), 0);
}

TEST_F(SpeakerModelsTest, OnlyTheMissingFileIsFetchedAndChecked)
{
    SpeakerTesting::installModels();
    const QByteArray embedding = fileBytes(ONNX(ONNX::embedding).localPath());
    QFile::remove(ONNX(ONNX::embedding).localPath());
    serve(ONNX::embedding, QStringLiteral("/emb"), embedding);
    serve(ONNX::segmentation, QStringLiteral("/seg"), "never fetched");
    Speakers::OstrelSpeakerModel model;
    EXPECT_FALSE(model.isDownloaded());
    EXPECT_TRUE(model.isDownloadable());

    EXPECT_EQ(onWorker([&] { model.engine(); }), QString());
    ASSERT_EQ(m_server.requests().size(), 1);
    EXPECT_EQ(m_server.requests().first().target, QByteArray("/emb"));
    EXPECT_EQ(fileBytes(ONNX(ONNX::embedding).localPath()), embedding);
    EXPECT_TRUE(model.isDownloaded());
}

TEST_F(SpeakerModelsTest, ProgressIsTheFractionReceived)
{
    LoopbackHttpServer::Route drip;
    drip.dripBytes = 512;
    drip.dripInterval = std::chrono::milliseconds(20);
    serve(ONNX::segmentation, QStringLiteral("/seg"), paddedModel(fixture(QStringLiteral("energy.onnx")), 2048), drip);
    QList<double> fractions;
    std::mutex lock;
    EXPECT_EQ(onWorker([&] {
        ONNX(ONNX::segmentation).download([&](double f) {
            std::lock_guard guard(lock);
            fractions.append(f);
        });
    }),
        QString());
    EXPECT_TRUE(fractions.contains(0.25)) << fractions.size();
    EXPECT_EQ(fractions.last(), 1.0);

    // Without a length nothing is known of the share.
    fractions.clear();
    SpeakerTesting::removeModels();
    drip.announceLength = false;
    serve(ONNX::segmentation, QStringLiteral("/unsized"), paddedModel(fixture(QStringLiteral("energy.onnx")), 2000), drip);
    EXPECT_EQ(onWorker([&] {
        ONNX(ONNX::segmentation).download([&](double f) {
            std::lock_guard guard(lock);
            fractions.append(f);
        });
    }),
        QString());
    EXPECT_FALSE(fractions.isEmpty());
    EXPECT_EQ(fractions.count(0.0), fractions.size());
}


TEST_F(SpeakerModelsTest, RefusedDownloadsLeaveNothingBehind)
{
    const QByteArray body(1000, 'm');
    const QString wrongSum = QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
    struct Row {
        const char* name;
        Speakers::ONNXSource source;
        LoopbackHttpServer::Route route;
    };
    LoopbackHttpServer::Route ok;
    ok.body = body;
    LoopbackHttpServer::Route missing;
    missing.status = 404;
    missing.reason = "Not Found";
    m_server.route(QStringLiteral("/ok"), ok);
    m_server.route(QStringLiteral("/gone"), missing);
    const QList<Row> rows{
        {"wrong checksum", {QUrl(m_server.url(QStringLiteral("/ok"))), body.size(), wrongSum.toLatin1()}, {}},
        {"wrong size", {QUrl(m_server.url(QStringLiteral("/ok"))), body.size() + 1, {}}, {}},
        {"404", {QUrl(m_server.url(QStringLiteral("/gone"))), -1, {}}, {}},
        {"http elsewhere", {QUrl(QStringLiteral("http://models.example.org/seg.onnx")), -1, {}}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ONNX::setSource(ONNX::segmentation, row.source);
        const QString error = onWorker([] { ONNX(ONNX::segmentation).download(); });
        EXPECT_FALSE(error.isEmpty());
        EXPECT_TRUE(modelsFolder().isEmpty()) << modelsFolder().join(u' ').toStdString();
    }
}

TEST_F(SpeakerModelsTest, AMissingFileWithoutAnAddressSaysWhereToPutIt)
{
    ONNX::setSource(ONNX::segmentation, {});
    ONNX::setSource(ONNX::embedding, {});
    Speakers::OstrelSpeakerModel model;
    EXPECT_FALSE(model.isDownloadable());
    const QString error = onWorker([&] { model.engine(); });
    EXPECT_EQ(error,
        QStringLiteral("Speaker model missing: put segmentation-3.0.onnx into ")
            + QDir::toNativeSeparators(QFileInfo(ONNX(ONNX::segmentation).localPath()).absolutePath()));
}

TEST_F(SpeakerModelsTest, AFileThatDoesNotLoadIsFetchedOnceMore)
{
    SpeakerTesting::installModels();
    const QByteArray good = fileBytes(ONNX(ONNX::embedding).localPath());
    QFile broken(ONNX(ONNX::embedding).localPath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("not a model");
    broken.close();
    serve(ONNX::embedding, QStringLiteral("/emb"), good);

    EXPECT_EQ(onWorker([] { Speakers::OstrelSpeakerModel().engine(); }), QString());
    EXPECT_EQ(m_server.requestCount(), 1);
    EXPECT_EQ(fileBytes(ONNX(ONNX::embedding).localPath()), good);
}

// Installed, the entry is listed after the streaming model, which stays the
// transcription's default.
TEST_F(SpeakerModelsTest, TheEntryFollowsTheStreamingModelAndRemovesBothFiles)
{
    Speakers::OstrelSpeakerModel::install();
    EXPECT_EQ(Talvo::SpeakerModels::defaultModel()->id(), QStringLiteral("sortformer-SortformerV2"));
    const auto available = Talvo::SpeakerModels::available();
    ASSERT_FALSE(available.empty());
    const auto chosen = std::optional(available.back());
    EXPECT_EQ(chosen->id(), QStringLiteral("ostrel-speakers"));
    EXPECT_EQ(chosen->name(), QStringLiteral("Speaker detection (ONNX)"));
    EXPECT_EQ(chosen->sizeInMB(), 34);
    SpeakerTesting::installModels();
    EXPECT_TRUE(chosen->isDownloaded());
    chosen->remove();
    EXPECT_FALSE(QFileInfo::exists(ONNX(ONNX::segmentation).localPath()));
    EXPECT_FALSE(QFileInfo::exists(ONNX(ONNX::embedding).localPath()));
}

// A downloaded file is checked as a model before it replaces anything: a web
// page, a cut file, bytes that are no model and a model of the other kind are
// refused, the installed model stays as it was and no partial file is left.
TEST_F(SpeakerModelsTest, DownloadsThatAreNoUsableModelKeepTheInstalledOne)
{
    SpeakerTesting::installModels();
    const QByteArray installed = fileBytes(ONNX(ONNX::segmentation).localPath());
    const QByteArray model = fixture(QStringLiteral("energy.onnx"));
    struct Row {
        const char* name;
        QByteArray body;
        const char* problem; // part of the message
    };
    const QList<Row> rows{
        {"web page", "<!DOCTYPE html><html><body>Repository not found</body></html>", "not an ONNX model"},
        {"cut file", model.left(model.size() / 2), "not an ONNX model"},
        {"not a model", QByteArray(4096, '\x07'), "not an ONNX model"},
        {"embedding model", fixture(QStringLiteral("voices.onnx")), "cannot be used"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackHttpServer::Route route;
        route.body = row.body;
        m_server.route(QStringLiteral("/seg"), route);
        // No listed size or checksum: the model check alone refuses it.
        ONNX::setSource(ONNX::segmentation, {QUrl(m_server.url(QStringLiteral("/seg"))), -1, {}});
        const QString error = onWorker([] { ONNX(ONNX::segmentation).download(); });
        EXPECT_TRUE(error.contains(QStringLiteral("segmentation-3.0.onnx"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(row.problem))) << error.toStdString();
        EXPECT_FALSE(error.contains(QStringLiteral(".download"))) << error.toStdString();
        EXPECT_EQ(fileBytes(ONNX(ONNX::segmentation).localPath()), installed);
        EXPECT_EQ(modelsFolder().size(), 2) << modelsFolder().join(u' ').toStdString();
    }
}

// When the first address fails or serves something else, the second one is
// asked, and its model is installed and used.
TEST_F(SpeakerModelsTest, TheSecondAddressIsTriedWhenTheFirstFails)
{
    SpeakerTesting::installModels();
    const QByteArray model = fileBytes(ONNX(ONNX::segmentation).localPath());
    LoopbackHttpServer::Route missing;
    missing.status = 404;
    missing.reason = "Not Found";
    LoopbackHttpServer::Route page;
    page.body = "<html>moved</html>";
    LoopbackHttpServer::Route good;
    good.body = model;
    m_server.route(QStringLiteral("/gone"), missing);
    m_server.route(QStringLiteral("/page"), page);
    m_server.route(QStringLiteral("/mirror"), good);
    for (const char* first : {"/gone", "/page"}) {
        SCOPED_TRACE(first);
        QFile::remove(ONNX(ONNX::segmentation).localPath());
        const qsizetype before = m_server.requests().size();
        ONNX::setSource(ONNX::segmentation,
            {QUrl(m_server.url(QString::fromLatin1(first))), -1, {}, QUrl(m_server.url(QStringLiteral("/mirror")))});
        EXPECT_EQ(onWorker([] { Speakers::OstrelSpeakerModel().engine(); }), QString());
        ASSERT_EQ(m_server.requests().size(), before + 2);
        EXPECT_EQ(m_server.requests().at(before).target, QByteArray(first));
        EXPECT_EQ(m_server.requests().at(before + 1).target, QByteArray("/mirror"));
        EXPECT_EQ(fileBytes(ONNX(ONNX::segmentation).localPath()), model);
    }

    // Both failing: the message gives both reasons and nothing is installed.
    QFile::remove(ONNX(ONNX::segmentation).localPath());
    ONNX::setSource(ONNX::segmentation,
        {QUrl(m_server.url(QStringLiteral("/gone"))), -1, {}, QUrl(m_server.url(QStringLiteral("/page")))});
    const QString error = onWorker([] { ONNX(ONNX::segmentation).download(); });
    EXPECT_TRUE(error.contains(QStringLiteral("second address"))) << error.toStdString();
    EXPECT_FALSE(ONNX(ONNX::segmentation).isPresent());
}

// A file the user put there by hand is checked at first use; without an
// address the message names the file and what is wrong, and the file stays.
TEST_F(SpeakerModelsTest, AHandPlacedFileThatIsNoModelIsNamed)
{
    SpeakerTesting::installModels();
    QFile broken(ONNX(ONNX::embedding).localPath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("<html>not a model</html>");
    broken.close();
    const QString error = onWorker([] { Speakers::OstrelSpeakerModel().engine(); });
    EXPECT_TRUE(error.startsWith(QStringLiteral("wespeaker_en_voxceleb_CAM++.onnx in "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("not an ONNX model"))) << error.toStdString();
    EXPECT_EQ(fileBytes(ONNX(ONNX::embedding).localPath()), QByteArray("<html>not a model</html>"));
}

// The default build fetches both models from the published addresses, each
// with a second one.
TEST(SpeakerModelSources, BuiltInAddressesAreNeverEmpty)
{
    for (const ONNX& model : ONNX::all()) {
        const Speakers::ONNXSource source = ONNX::builtInSource(model.value());
        EXPECT_EQ(source.url.scheme(), QStringLiteral("https"));
        EXPECT_EQ(source.fallback.scheme(), QStringLiteral("https"));
        EXPECT_NE(source.url.host(), source.fallback.host());
        EXPECT_GT(source.size, 1000000);
    }
}

} // namespace
