#include "SpeakerFixtures.h"

#include "Features/Diarization/Services/ONNX.h"
#include "Features/Diarization/Services/OstrelSpeakerModel.h"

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

class SpeakerModelsTest : public ::testing::Test {
protected:
    void SetUp() override { SpeakerTesting::removeModels(); }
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
    serve(ONNX::segmentation, QStringLiteral("/seg"), QByteArray(2048, 'x'), drip);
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
    serve(ONNX::segmentation, QStringLiteral("/unsized"), QByteArray(2048, 'y'), drip);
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

TEST_F(SpeakerModelsTest, TheEntryIsTheDefaultOnceInstalledAndRemovesBothFiles)
{
    Speakers::OstrelSpeakerModel::install();
    const auto chosen = Talvo::SpeakerModels::defaultModel();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->id(), QStringLiteral("ostrel-speakers"));
    EXPECT_EQ(chosen->name(), QStringLiteral("Speaker detection (ONNX)"));
    EXPECT_EQ(chosen->sizeInMB(), 34);
    SpeakerTesting::installModels();
    EXPECT_TRUE(chosen->isDownloaded());
    chosen->remove();
    EXPECT_FALSE(QFileInfo::exists(ONNX(ONNX::segmentation).localPath()));
    EXPECT_FALSE(QFileInfo::exists(ONNX(ONNX::embedding).localPath()));
}

} // namespace
