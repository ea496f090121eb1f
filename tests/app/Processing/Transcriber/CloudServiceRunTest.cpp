#include "TranscriberFixture.h"

#include "Models/VoiceConfig/ModelSettings.h"
#include "Models/TrascribeJob/Tasks.h"
#include "Utilities/LogCollector/AppLog.h"

#include "../../Models/Settings/UsageRecorder.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include "Sonari/CloudServiceSettings.h"
#include "Sonari/CloudVoiceModels.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace TranscriberTesting;
using Stage = Model::TranscribeStatus::Stage;
using Key = Model::JobTasks::JobTaskKey;

namespace {

// Whether `text` holds the key or any 8 characters of it in a row.
bool holdsKeyPiece(const QString& text, const QString& key)
{
    for (qsizetype start = 0; start + 8 <= key.size(); ++start) {
        if (text.contains(key.mid(start, 8)))
            return true;
    }
    return false;
}

using CloudServiceRunTest = TranscriberTest;

TEST_F(CloudServiceRunTest, AServiceEchoingTheKeyFailsTheJobWithoutTheKeyAnywhere)
{
    const QString key = QStringLiteral("gsk_7Qm2Zr9Xc4Vb8Nw1Lp6Ty3Hd");
    LoopbackHttpServer server;
    server.route(QStringLiteral("/openai/v1/audio/transcriptions"),
        {.status = 401,
            .reason = "Unauthorized",
            .body = R"({"error":{"message":"Invalid API Key )" + key.toUtf8() + " (" + key.left(10).toUtf8()
                + R"js(...)","type":"invalid_request_error"}})js"});
    Sonari::CloudServiceSettings::setBaseAddress(Sonari::CloudServiceSettings::Service::groq, QUrl(server.url({})));
    KeyStore::shared().write(QStringLiteral("models.groq.apiKey"), key);
    AppLog::Options logOptions;
    logOptions.directory = m_dir.filePath(QStringLiteral("logs"));
    AppLog::install(logOptions);
    UsageRecorder usage;

    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
    job->setModel(std::make_shared<VoiceConfig::ModelSettings>(
        Sonari::AnyVoiceModel(Sonari::GroqAPIVoiceModel(Sonari::CloudServices::Groq::Variant::whisperLargeV3Turbo))));
    job->execute(Key::transcript, *m_settings);
    const bool failed = TestSupport::waitUntil(
        [&] { return job->status()->stage() == Stage::failed && !job->tasks().has(Key::transcript); },
        std::chrono::seconds(60));
    const std::optional<std::vector<LogEntry>> ring = AppLog::recentEntries();
    AppLog::uninstall();
    Sonari::CloudServiceSettings::setBaseAddress(Sonari::CloudServiceSettings::Service::groq, {});
    ASSERT_TRUE(failed);

    // The request went out with the key, and its answer came back holding it.
    ASSERT_GE(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), "Bearer " + key.toUtf8());
    // The file part is the job's converted 16 kHz WAV track.
    EXPECT_TRUE(server.requests().first().body.contains("Content-Type: audio/wav\r\n\r\nRIFF"));

    const QString message = job->status()->description();
    EXPECT_TRUE(message.contains(QStringLiteral("Groq refused the API key"))) << message.toStdString();
    EXPECT_FALSE(holdsKeyPiece(message, key)) << message.toStdString();
    bool reported = false;
    for (const UsageReport& report : usage.reports()) {
        reported = reported || report.name == QStringLiteral("App_Transcript_failed");
        for (const QString& value : report.parameters)
            EXPECT_FALSE(holdsKeyPiece(value, key)) << report.name.toStdString();
    }
    EXPECT_TRUE(reported);
    ASSERT_TRUE(ring.has_value());
    for (const LogEntry& entry : *ring)
        EXPECT_FALSE(holdsKeyPiece(entry.message, key)) << entry.message.toStdString();
    // The log files hold every category, the engine's included.
    for (const QString& path : AppLog::logFiles(logOptions.directory)) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("Groq API transcription failed")));
        EXPECT_FALSE(holdsKeyPiece(text, key));
    }
}

TEST_F(CloudServiceRunTest, AGeminiRunUploadsTheTrackAndFillsTheTranscript)
{
    LoopbackHttpServer server;
    const QByteArray uploadTarget = "/upload/v1beta/files?upload_id=u1&upload_protocol=resumable";
    server.route(QStringLiteral("/upload/v1beta/files"),
        {.extraHeaders = "x-goog-upload-url: " + server.url(QString::fromLatin1(uploadTarget)).toUtf8() + "\r\n"});
    server.route(QString::fromLatin1(uploadTarget),
        {.body = R"({"file":{"name":"files/t-1","uri":"https://example.invalid/v1beta/files/t-1","state":"ACTIVE"}})"});
    // The model's items out of order: the transcript still reads by time.
    const QByteArray transcription = R"({"segments":[{"timestamp":"00:03","content":"Later words"},)"
                                     R"({"timestamp":"00:00","content":"First words"}]})";
    server.route(QStringLiteral("/v1beta/models/gemini-2.5-flash:generateContent"),
        {.body = R"({"candidates":[{"content":{"parts":[{"text":)"
                + QJsonDocument(QJsonArray{QString::fromUtf8(transcription)})
                      .toJson(QJsonDocument::Compact)
                      .mid(1)
                      .chopped(1)
                + "}]}}]}"});
    server.route(QStringLiteral("/v1beta/files/t-1"), {.body = "{}"});
    Sonari::CloudServiceSettings::setBaseAddress(Sonari::CloudServiceSettings::Service::gemini, QUrl(server.url({})));
    KeyStore::shared().write(QStringLiteral("models.gemini.apiKey"), QStringLiteral("AIzaTestKey"));

    const auto job = makeJob({media(QStringLiteral("talk.wav"), TestSupport::tone(440, 2, 16000))});
    job->setModel(std::make_shared<VoiceConfig::ModelSettings>(
        Sonari::AnyVoiceModel(Sonari::GeminiAPIVoiceModel(Sonari::CloudServices::Gemini::Variant::flash2_5))));
    job->execute(Key::transcript, *m_settings);
    const bool ended = TestSupport::waitUntil(
        [&] { return !job->tasks().has(Key::transcript) && job->status()->stage() != Stage::none; },
        std::chrono::seconds(60));
    Sonari::CloudServiceSettings::setBaseAddress(Sonari::CloudServiceSettings::Service::gemini, {});
    ASSERT_TRUE(ended);
    ASSERT_EQ(job->status()->stage(), Stage::done) << job->status()->description().toStdString();

    QStringList requests;
    for (const LoopbackHttpServer::Capture& request : server.requests())
        requests.append(QString::fromLatin1(request.method + ' ' + request.target.split('?').value(0)));
    EXPECT_EQ(requests.join(u','),
        "POST /upload/v1beta/files,POST /upload/v1beta/files,POST /v1beta/models/gemini-2.5-flash:generateContent,"
        "DELETE /v1beta/files/t-1");
    EXPECT_EQ(server.requests().first().header("x-goog-api-key"), "AIzaTestKey");
    // The transfer is the job's converted 16 kHz WAV track.
    EXPECT_TRUE(server.requests()[1].body.startsWith("RIFF"));
    EXPECT_EQ(server.requests().first().header("X-Goog-Upload-Header-Content-Type"), "audio/wav");

    QStringList segments;
    for (const auto& segment : job->transcript()->visibleSegments()) {
        segments.append(QStringLiteral("%1-%2 %3")
                            .arg(segment->startTimeMillis())
                            .arg(segment->endTimeMillis())
                            .arg(segment->text()));
    }
    EXPECT_EQ(segments, (QStringList{QStringLiteral("0-1000 First words"), QStringLiteral("3000-3000 Later words")}));
}

} // namespace
