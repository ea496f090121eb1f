#include "CloudTesting.h"
#include "EngineEvents.h"

#include "Sonari/CloudServiceSettings.h"
#include "Sonari/CloudVoiceModels.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/CloudEngines.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Cloud/GeminiRecords.h"
#include "VoiceEngines/Cloud/Readers.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"
#include "TestSupport/QtPrinters.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using namespace Sonari;
using namespace CloudTesting;
using VoiceEngines::Config;
using VoiceEngines::Errors;
using VoiceEngines::Event;
using VoiceEngines::GeminiAPI;
using Service = CloudServiceSettings::Service;
namespace Records = VoiceEngines::Cloud::Gemini;

namespace {

constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

const QString basePrompt = QStringLiteral(
    "Generate a transcript of the speech in this audio.\n\nRequirements:\n1. Provide accurate timestamps for each "
    "segment (Format: MM:SS).\n2. Transcribe the speech accurately.");

const QByteArray uploadTarget = "/upload/v1beta/files?upload_id=AbC-9_x&upload_protocol=resumable";
const QByteArray generationPath = "/v1beta/models/gemini-2.5-flash:generateContent";
const QByteArray storedPath = "/v1beta/files/abc-123";
const QString storedUri = QStringLiteral("https://generativelanguage.googleapis.com/v1beta/files/abc-123");

// A generateContent answer as the service writes it, carrying `text`.
QByteArray answerWithText(const QString& text)
{
    const QJsonObject part{{QStringLiteral("text"), text}};
    const QJsonObject candidate{{QStringLiteral("content"),
                                    QJsonObject{{QStringLiteral("parts"), QJsonArray{part}},
                                        {QStringLiteral("role"), QStringLiteral("model")}}},
        {QStringLiteral("finishReason"), QStringLiteral("STOP")}, {QStringLiteral("index"), 0}};
    return QJsonDocument(QJsonObject{{QStringLiteral("candidates"), QJsonArray{candidate}},
                             {QStringLiteral("usageMetadata"), QJsonObject{{QStringLiteral("promptTokenCount"), 12}}},
                             {QStringLiteral("modelVersion"), QStringLiteral("gemini-2.5-flash")}})
        .toJson(QJsonDocument::Compact);
}

// Items of a transcription as "stamp|content" strings.
QByteArray answerWithItems(const QStringList& items)
{
    QJsonArray list;
    for (const QString& item : items) {
        list.append(QJsonObject{{QStringLiteral("timestamp"), item.section(u'|', 0, 0)},
            {QStringLiteral("content"), item.section(u'|', 1)}});
    }
    return answerWithText(QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("segments"), list}}).toJson(QJsonDocument::Compact)));
}

// The answer to the transfer, with the members the service sends.
QByteArray uploadAnswer(
    const QString& name = QStringLiteral("files/abc-123"), const QString& state = "ACTIVE", bool withUri = true)
{
    QJsonObject file{{QStringLiteral("name"), name}, {QStringLiteral("displayName"), QStringLiteral("talk.WAV")},
        {QStringLiteral("mimeType"), QStringLiteral("audio/wav")}, {QStringLiteral("sizeBytes"), QStringLiteral("46")},
        {QStringLiteral("createTime"), QStringLiteral("2026-12-17T05:00:00.000000Z")},
        {QStringLiteral("expirationTime"), QStringLiteral("2026-12-19T05:00:00.000000Z")},
        {QStringLiteral("sha256Hash"), QStringLiteral("ZmFrZQ==")}, {QStringLiteral("state"), state},
        {QStringLiteral("source"), QStringLiteral("UPLOADED")}};
    if (withUri)
        file.insert(QStringLiteral("uri"), storedUri);
    return QJsonDocument(QJsonObject{{QStringLiteral("file"), file}}).toJson(QJsonDocument::Compact);
}

QByteArray fileState(const QString& state)
{
    return R"({"name":"files/abc-123","uri":")" + storedUri.toUtf8() + R"(","state":")" + state.toUtf8() + "\"}";
}

// The generation request as the service documents it.
QJsonDocument expectedGeneration(
    const QString& prompt, const QString& mimeType, const QString& uri, int maxOutputTokens = 65'536)
{
    const QByteArray text = R"({"contents":[{"parts":[{"text":"@PROMPT"},{"file_data":{"mime_type":"@MIME",
        "file_uri":"@URI"}}]}],"generationConfig":{"responseMimeType":"application/json","responseSchema":{
        "type":"OBJECT","description":"Transcription of audio content","properties":{"segments":{"type":"ARRAY",
        "description":"List of transcribed segments with timestamps","items":{"type":"OBJECT","properties":{
        "timestamp":{"type":"STRING","description":"Timestamp in MM:SS format"},"content":{"type":"STRING",
        "description":"Transcribed text content"}},"required":["timestamp","content"]}}},"required":["segments"]},
        "maxOutputTokens":@MAX}})";
    QJsonDocument document
        = QJsonDocument::fromJson(QByteArray(text).replace("@MAX", QByteArray::number(maxOutputTokens)));
    QJsonObject root = document.object();
    QJsonArray contents = root[QStringLiteral("contents")].toArray();
    QJsonObject content = contents[0].toObject();
    QJsonArray parts = content[QStringLiteral("parts")].toArray();
    parts[0] = QJsonObject{{QStringLiteral("text"), prompt}};
    parts[1] = QJsonObject{{QStringLiteral("file_data"),
        QJsonObject{{QStringLiteral("mime_type"), mimeType}, {QStringLiteral("file_uri"), uri}}}};
    content[QStringLiteral("parts")] = parts;
    contents[0] = content;
    root[QStringLiteral("contents")] = contents;
    return QJsonDocument(root);
}

// "METHOD path" of each request, the query left out.
QStringList requestLines(const QList<LoopbackHttpServer::Capture>& requests, qsizetype from = 0)
{
    QStringList lines;
    for (qsizetype i = from; i < requests.size(); ++i)
        lines.append(QString::fromLatin1(requests[i].method + ' ' + requests[i].target.split('?').value(0)));
    return lines;
}

// (start, end, text) of every segment.
using Timed = std::tuple<std::int64_t, std::int64_t, QString>;
std::vector<Timed> timed(const QList<Dorvel::Segment>& segments)
{
    std::vector<Timed> result;
    for (const Dorvel::Segment& segment : segments)
        result.emplace_back(segment.startTimeMillis(), segment.endTimeMillis(), segment.text());
    return result;
}

TEST(GeminiStamps, MinutesAndSecondsBecomeMilliseconds)
{
    const std::vector<std::pair<QString, std::int64_t>> cases{
        {QStringLiteral("1:05"), 65'000},
        {QStringLiteral("00:00"), 0},
        {QStringLiteral("75:30"), 4'530'000},
        {QStringLiteral("0:90"), 90'000},
        {QStringLiteral("+1:30"), 90'000},
        {QStringLiteral("1::30"), 90'000},
        {QStringLiteral("-1:30"), 0},
        {QStringLiteral("01:02:03"), 3'723'000},
        {QStringLiteral("1:00:05"), 3'605'000},
        {QStringLiteral("2:0:0"), 7'200'000},
        {QStringLiteral("1:02:03:04"), 0},
        {QStringLiteral("-1:00:05"), 0},
        {QStringLiteral("1:30.5"), 0},
        {QStringLiteral("90"), 0},
        {QStringLiteral(":30"), 0},
        {QStringLiteral("1:3a"), 0},
        {QString(), 0},
        {QStringLiteral(" 1:05"), 0},
        {QStringLiteral("1:05 "), 0},
        {QStringLiteral("+:05"), 0},
        // The largest minute whose milliseconds fit in 64 bits, and one more.
        {QStringLiteral("153722867280912:00"), 9'223'372'036'854'720'000},
        {QStringLiteral("153722867280913:00"), 0},
        {QStringLiteral("99999999999999999999:00"), 0},
    };
    for (const auto& [stamp, millis] : cases)
        EXPECT_EQ(GeminiAPI::parseMMSSToMillis(stamp), millis) << stamp.toStdString();
}

TEST(GeminiAnswer, EachItemIsOneSegmentUntilTheNextStamp)
{
    struct Case {
        const char* name;
        QStringList items;
        std::vector<Timed> segments;
    };
    const std::vector<Case> cases{
        {"three items, the last of six words",
            {"00:00|Hello there.", "00:05|How are you?", "00:12|I am fine, thank you, really."},
            {{0, 5'000, "Hello there."}, {5'000, 12'000, "How are you?"},
                {12'000, 14'400, "I am fine, thank you, really."}}},
        {"a last item of one word", {"00:03|Hi"}, {{3'000, 4'000, "Hi"}}},
        {"a last item of no word", {"00:03|"}, {{3'000, 4'000, ""}}},
        {"a last item of five words, spaces kept as written", {"00:03|  one two  three four five "},
            {{3'000, 5'000, "  one two  three four five "}}},
        {"only spaces part words", {"00:00|one\ttwo\nthree four"}, {{0, 1'000, "one\ttwo\nthree four"}}},
        {"a next stamp earlier than its item", {"00:10|later", "00:05|earlier"},
            {{10'000, 10'000, "later"}, {5'000, 6'000, "earlier"}}},
        {"an unreadable stamp reads as 0", {"soon|a", "00:02|b"}, {{0, 2'000, "a"}, {2'000, 3'000, "b"}}},
        {"stamps past one hour keep their place", {"59:58|a", "1:00:03|b"},
            {{3'598'000, 3'603'000, "a"}, {3'603'000, 3'604'000, "b"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(timed(GeminiAPI::parseResponse(answerWithItems(c.items))), c.segments);
    }

    // An answer cut at the output limit says so.
    QByteArray cut = answerWithItems({QStringLiteral("00:00|a"), QStringLiteral("00:04|b")});
    cut.replace("\"STOP\"", "\"MAX_TOKENS\"");
    try {
        GeminiAPI::parseResponse(cut);
        ADD_FAILURE() << "a cut answer was read";
    } catch (const Errors& error) {
        EXPECT_TRUE(error.userMessage().contains(QStringLiteral("output limit"))) << error.userMessage().toStdString();
    }

    // A last end past 64 bits saturates.
    const QList<Dorvel::Segment> last
        = GeminiAPI::parseResponse(answerWithItems({QStringLiteral("0:9223372036854775|one two")}));
    ASSERT_EQ(last.size(), 1);
    EXPECT_EQ(last[0].endTimeMillis(), int64Max);
    EXPECT_LE(last[0].startTimeMillis(), last[0].endTimeMillis());
    EXPECT_EQ(last[0].tokens().size(), 1);
    EXPECT_FALSE(last[0].tag().has_value());

    // No text anywhere is no segment, and no error.
    TestSupport::LogCapture log("Sonari.GeminiAPI");
    for (const QByteArray& empty : {QByteArray(R"({"candidates":[]})"), QByteArray(R"({"usageMetadata":{}})"),
             QByteArray(R"({"candidates":[{"finishReason":"SAFETY"}]})"),
             QByteArray(R"({"candidates":[{"content":{"parts":[]}}]})"),
             QByteArray(R"({"candidates":[{"content":{"parts":[{"text":null}]}}]})")})
        EXPECT_TRUE(GeminiAPI::parseResponse(empty).isEmpty()) << empty.toStdString();
    EXPECT_EQ(log.messages().size(), 5);
    EXPECT_EQ(log.messages().value(0), "No transcription text in Gemini response");
}

TEST(GeminiPrompt, NamesTheLanguageUnlessAutomaticOrVarious)
{
    EXPECT_EQ(GeminiAPI::buildPrompt(VoiceLanguage::auto_), basePrompt);
    EXPECT_EQ(GeminiAPI::buildPrompt(VoiceLanguage::various), basePrompt);
    EXPECT_EQ(GeminiAPI::buildPrompt(VoiceLanguage::en), basePrompt + "\n3. The audio is in English.");
    EXPECT_EQ(GeminiAPI::buildPrompt(VoiceLanguage::de), basePrompt + "\n3. The audio is in German.");
}

TEST(GeminiRecords, WrittenAsDocumentedWithoutNulls)
{
    const QByteArray generation = Records::RequestBody::transcription(
        QStringLiteral("Say \"hi\""), QStringLiteral("audio/aac"), storedUri, 8'192)
                                      .toJson();
    EXPECT_FALSE(generation.contains("null"));
    EXPECT_FALSE(generation.contains('\n')) << "written compact";
    EXPECT_EQ(QJsonDocument::fromJson(generation),
        expectedGeneration(QStringLiteral("Say \"hi\""), QStringLiteral("audio/aac"), storedUri, 8'192));

    EXPECT_EQ(Records::FileMetadata{QStringLiteral("talk \"1\".WAV")}.toJson(),
        R"({"file":{"display_name":"talk \"1\".WAV"}})");
}

TEST(GeminiRecords, ReadersTakeOptionalAndNullMembersAndRefuseWrongTypes)
{
    using Records::FileUploadResponse;
    using Records::GeminiResponse;
    using Records::TranscriptionResult;
    using VoiceEngines::Cloud::UnreadableAnswer;
    const auto reads = [](auto reader, const char* body) {
        try {
            reader(QByteArray(body));
            return true;
        } catch (const UnreadableAnswer&) {
            return false;
        }
    };
    const auto upload = [](const QByteArray& body) { return FileUploadResponse::fromJson(body); };
    const auto generation = [](const QByteArray& body) { return GeminiResponse::fromJson(body); };
    const auto transcription = [](const QByteArray& body) { return TranscriptionResult::fromJson(body); };

    struct Case {
        const char* body;
        bool decodes;
    };
    const std::vector<Case> uploads{
        {R"({})", true},
        {R"({"file":null})", true},
        {R"({"file":{"name":"files/x"}})", true},
        {R"({"file":{"uri":"u","sizeBytes":null,"extra":[1]}})", true},
        {R"({"file":{"uri":"u","sizeBytes":46}})", false},
        {R"({"file":"files/x"})", false},
        {R"([])", false},
        {R"({"file":)", false},
    };
    for (const Case& c : uploads)
        EXPECT_EQ(reads(upload, c.body), c.decodes) << c.body;
    EXPECT_FALSE(FileUploadResponse::fromJson(R"({"file":{"name":"files/x"}})").file->uri.has_value());
    EXPECT_EQ(FileUploadResponse::fromJson(uploadAnswer()).file->uri, storedUri);

    const std::vector<Case> generations{
        {R"({"candidates":[]})", true},
        {R"({"candidates":[{"finishReason":"STOP"}]})", true},
        {R"({"candidates":[{"content":{"parts":[{"text":null}]}}]})", true},
        {R"({"candidates":[{"content":{"parts":[{"text":"a"}],"role":"model"}}],"modelVersion":"x"})", true},
        {R"({"candidates":{}})", false},
        {R"({"candidates":[null]})", false},
        {R"({"candidates":[{"content":{"parts":[{"text":5}]}}]})", false},
        {R"({"candidates":[{"content":{"parts":"a"}}]})", false},
    };
    for (const Case& c : generations)
        EXPECT_EQ(reads(generation, c.body), c.decodes) << c.body;

    const std::vector<Case> transcriptions{
        {R"({"segments":[]})", true},
        {R"({"segments":[{"timestamp":"00:01","content":"a","speaker":"A","confidence":0.5}],"language":"en"})", true},
        {R"({"segments":[{"timestamp":1,"content":"a"}]})", false},
        {R"({"segments":[{"timestamp":"00:01"}]})", false},
        {R"({"segments":[{"timestamp":"00:01","content":null}]})", false},
        {R"({"segments":null})", false},
        {R"({"items":[]})", false},
        {R"(Here is your transcript: 00:00 Hello)", false},
    };
    for (const Case& c : transcriptions)
        EXPECT_EQ(reads(transcription, c.body), c.decodes) << c.body;
    EXPECT_EQ(TranscriptionResult::fromJson(R"({"segments":[]})").segments.size(), 0);
}

class GeminiEngineTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        CloudServiceSettings::setBaseAddress(Service::gemini, QUrl(m_server.url(QString())));
        routeAll();
    }
    void TearDown() override
    {
        CloudServiceSettings::setBaseAddress(Service::gemini, {});
        CloudServiceSettings::setTimeLimits(std::nullopt);
    }

    // Every step answers as the service does.
    void routeAll()
    {
        m_server.route(QStringLiteral("/upload/v1beta/files"), startAnswer(uploadAddress()));
        m_server.route(QString::fromLatin1(uploadTarget), {.body = uploadAnswer()});
        m_server.route(QString::fromLatin1(generationPath),
            {.body = answerWithItems(
                 {QStringLiteral("00:00|Hello there."), QStringLiteral("00:04|General remarks follow, all five.")})});
        m_server.route(QString::fromLatin1(storedPath), {.body = "{}"});
    }
    QByteArray uploadAddress(int port = -1) const
    {
        return "http://127.0.0.1:" + QByteArray::number(port < 0 ? m_server.port() : port) + uploadTarget;
    }
    static LoopbackHttpServer::Route startAnswer(const QByteArray& address)
    {
        return {.body = "",
            .extraHeaders = "X-Goog-Upload-Status: active\r\nX-GUploader-UploadID: AbC-9_x\r\nx-goog-upload-url: "
                + address + "\r\nX-Goog-Upload-Chunk-Granularity: 8388608\r\n"};
    }

    static VoiceEngines::AnyEngine engine(
        VoiceLanguage language = VoiceLanguage::auto_, const QString& key = QStringLiteral("KEY"))
    {
        return AnyVoiceModel(GeminiAPIVoiceModel(CloudServices::Gemini::Variant::flash2_5))
            .engine(language, Config({Config::ApiKey{key}}));
    }
};

TEST_F(GeminiEngineTest, UploadsAsksAndDeletesInTheDocumentedRequests)
{
    struct Case {
        const char* name;
        QString fileName; // empty: samples
        VoiceLanguage language;
        QString displayName;
        QString prompt;
    };
    const std::vector<float> samples{0.0f, 0.5f, -1.0f};
    const QByteArray fileBytes = wavFile({0.25f, -0.25f, 0.125f, 0.0f}, 16000);
    const std::vector<Case> cases{
        {"a file named talk.WAV", QStringLiteral("talk.WAV"), VoiceLanguage::auto_, QStringLiteral("talk.WAV"),
            basePrompt},
        {"samples", QString(), VoiceLanguage::de, QStringLiteral("audio.wav"),
            basePrompt + "\n3. The audio is in German."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = m_server.requests().size();
        const VoiceEngines::AnyEngine gemini = engine(c.language);
        const Outcome run = finish(
            c.fileName.isEmpty() ? gemini.transcribe(samples) : gemini.transcribeFile(file(c.fileName, fileBytes)));
        ASSERT_EQ(run.error, nullptr);
        EXPECT_EQ(run.progress(), (std::vector<int>{0, 100, -1}));
        EXPECT_EQ(timed(run.segments()),
            (std::vector<Timed>{{0, 4'000, "Hello there."}, {4'000, 6'000, "General remarks follow, all five."}}));

        ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().size() == before + 4; }));
        const QList<LoopbackHttpServer::Capture>& requests = m_server.requests();
        EXPECT_EQ(requestLines(requests, before),
            (QStringList{"POST /upload/v1beta/files", "POST /upload/v1beta/files",
                "POST " + QString::fromLatin1(generationPath), "DELETE " + QString::fromLatin1(storedPath)}));
        const QByteArray audio = c.fileName.isEmpty() ? wavFile(samples, 16000) : fileBytes;

        const LoopbackHttpServer::Capture& start = requests[before];
        EXPECT_EQ(start.target, "/upload/v1beta/files");
        const QByteArray metadata = R"({"file":{"display_name":")" + c.displayName.toUtf8() + "\"}}";
        EXPECT_EQ(start.body, metadata);
        expectHeaders(start,
            {"x-goog-api-key: KEY", "Content-Type: application/json", "X-Goog-Upload-Protocol: resumable",
                "X-Goog-Upload-Command: start",
                "X-Goog-Upload-Header-Content-Length: " + QByteArray::number(audio.size()),
                "X-Goog-Upload-Header-Content-Type: audio/wav"},
            metadata.size());

        const LoopbackHttpServer::Capture& transfer = requests[before + 1];
        EXPECT_EQ(transfer.method, "POST");
        EXPECT_EQ(transfer.target, uploadTarget);
        EXPECT_EQ(transfer.body, audio);
        expectHeaders(transfer, {"X-Goog-Upload-Offset: 0", "X-Goog-Upload-Command: upload, finalize"}, audio.size());

        const LoopbackHttpServer::Capture& generation = requests[before + 2];
        EXPECT_EQ(QJsonDocument::fromJson(generation.body),
            expectedGeneration(c.prompt, QStringLiteral("audio/wav"), storedUri));
        expectHeaders(generation, {"Content-Type: application/json", "x-goog-api-key: KEY"}, generation.body.size());

        const LoopbackHttpServer::Capture& removal = requests[before + 3];
        EXPECT_TRUE(removal.body.isEmpty());
        expectHeaders(removal, {"x-goog-api-key: KEY"}, std::nullopt);
    }
}

TEST_F(GeminiEngineTest, UploadedAudioStillProcessingIsAwaited)
{
    CloudServiceSettings::setTimeLimits(CloudServiceSettings::TimeLimits{.headWait = std::chrono::seconds(5)});
    m_server.answerNext(startAnswer(uploadAddress()));
    m_server.answerNext({.body = uploadAnswer(QStringLiteral("files/abc-123"), QStringLiteral("PROCESSING"))});
    m_server.answerNext({.body = fileState(QStringLiteral("PROCESSING"))});
    m_server.answerNext({.body = fileState(QStringLiteral("ACTIVE"))});
    const Outcome run = finish(engine().transcribe({0.1f}));
    ASSERT_EQ(run.error, nullptr);
    EXPECT_EQ(run.segments().size(), 2);
    EXPECT_EQ(requestLines(m_server.requests()),
        (QStringList{"POST /upload/v1beta/files", "POST /upload/v1beta/files", "GET " + QString::fromLatin1(storedPath),
            "GET " + QString::fromLatin1(storedPath), "POST " + QString::fromLatin1(generationPath),
            "DELETE " + QString::fromLatin1(storedPath)}));
    EXPECT_EQ(m_server.requests()[2].header("x-goog-api-key"), "KEY");

    // Never done within the head wait: the run fails, the audio goes.
    CloudServiceSettings::setTimeLimits(CloudServiceSettings::TimeLimits{.headWait = std::chrono::seconds(2)});
    m_server.route(QString::fromLatin1(uploadTarget),
        {.body = uploadAnswer(QStringLiteral("files/abc-123"), QStringLiteral("PROCESSING"))});
    m_server.route(QString::fromLatin1(storedPath), {.body = fileState(QStringLiteral("PROCESSING"))});
    const qsizetype before = m_server.requests().size();
    const Outcome stuck = finish(engine().transcribe({0.1f}));
    EXPECT_EQ(stuck.progress(), (std::vector<int>{0}));
    EXPECT_EQ(stuck.failure().kind(), Errors::Case::internalEngineError);
    EXPECT_TRUE(stuck.failure().userMessage().contains(QStringLiteral("still processing")));
    const QStringList lines = requestLines(m_server.requests(), before);
    EXPECT_GE(lines.count("GET " + QString::fromLatin1(storedPath)), 1);
    EXPECT_EQ(lines.last(), "DELETE " + QString::fromLatin1(storedPath));
    EXPECT_FALSE(lines.contains("POST " + QString::fromLatin1(generationPath)));
}

TEST_F(GeminiEngineTest, FilesAreCheckedBeforeAnythingIsSent)
{
    const auto failureOf = [this](const QString& path, const QString& key = QStringLiteral("KEY")) {
        const int before = m_server.requestCount();
        const Outcome run = finish(engine(VoiceLanguage::auto_, key).transcribeFile(path));
        EXPECT_EQ(m_server.requestCount(), before) << "nothing may be sent";
        EXPECT_TRUE(run.segments().isEmpty());
        return run.failure();
    };
    for (const auto& [name, extension] : {std::pair{QStringLiteral("talk.aif"), QStringLiteral("aif")},
             std::pair{QStringLiteral("talk.mp4"), QStringLiteral("mp4")},
             std::pair{QStringLiteral("talk"), QString()}}) {
        const Errors refused = failureOf(file(name, "x"));
        EXPECT_EQ(refused.kind(), Errors::Case::unsupportedFileFormat) << name.toStdString();
        EXPECT_EQ(refused.fileExtension(), extension);
    }
    for (const QString& key : {QString(), QStringLiteral("  ")})
        EXPECT_EQ(failureOf(file(QStringLiteral("talk.mp3"), "x"), key).kind(), Errors::Case::apiKeyMissing);

    // m4a goes as AAC.
    ASSERT_EQ(finish(engine().transcribeFile(file(QStringLiteral("memo.m4a"), "x"))).error, nullptr);
    EXPECT_EQ(m_server.requests().first().header("X-Goog-Upload-Header-Content-Type"), "audio/aac");

    // Exactly 2 GiB starts streaming; one byte more sends nothing.
    m_server.holdBodiesAfter(64 * 1024);
    const int before = m_server.requestCount();
    Receiver receiver(engine().transcribeFile(sparseFile(QStringLiteral("long.flac"), 2'147'483'648)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requestCount() == before + 2; }));
    EXPECT_EQ(m_server.requests()[before].header("X-Goog-Upload-Header-Content-Length"), "2147483648");
    EXPECT_EQ(m_server.requests()[before].header("X-Goog-Upload-Header-Content-Type"), "audio/flac");
    EXPECT_EQ(m_server.requests().last().header("Content-Length"), "2147483648");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().last().bodyLength >= 64 * 1024; }));
    receiver.cancel();
    m_server.releaseBodies();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().last().closedBeforeEnd; }));
    EXPECT_EQ(receiver.run().progress(), (std::vector<int>{0}));

    const Errors tooLarge = failureOf(sparseFile(QStringLiteral("longer.wav"), 2'147'483'649));
    EXPECT_EQ(tooLarge.kind(), Errors::Case::fileSizeTooLarge);
    EXPECT_EQ(tooLarge.sizeInBytes(), 2'147'483'649);
    EXPECT_EQ(tooLarge.maxAllowed(), 2'147'483'648);
}

struct StepFailureCase {
    const char* name;
    QString path; // the step whose answer changes
    LoopbackHttpServer::Route answer;
    bool succeeds;
    Errors::Case kind;
    int status;
    QStringList requests; // "METHOD path", in order
    QString serviceMessage = {};
};

TEST_F(GeminiEngineTest, EachFailureEndsTheRunAndRemovesWhatWasStored)
{
    CloudServiceSettings::setTimeLimits(
        CloudServiceSettings::TimeLimits{.idle = std::chrono::seconds(1), .headWait = std::chrono::seconds(1)});
    const QString startPath = QStringLiteral("/upload/v1beta/files");
    const QString transferTarget = QString::fromLatin1(uploadTarget);
    const QString generation = QString::fromLatin1(generationPath);
    const QString start = QStringLiteral("POST /upload/v1beta/files");
    const QString transfer = start;
    const QString ask = "POST " + generation;
    const QString remove = "DELETE " + QString::fromLatin1(storedPath);
    const QString poll = "GET " + QString::fromLatin1(storedPath);
    const std::vector<StepFailureCase> cases{
        {"start refused", startPath, {.status = 401, .reason = "Unauthorized", .body = R"({"error":{"code":401}})"},
            false, Errors::Case::apiRequestFailed, 401, {start}},
        {"start without an upload address", startPath, {.body = ""}, false, Errors::Case::internalEngineError, 0,
            {start}},
        {"an upload address on another port", startPath, startAnswer(uploadAddress(m_server.port() + 1)), false,
            Errors::Case::internalEngineError, 0, {start}},
        {"an upload address on another host", startPath,
            startAnswer("http://localhost:" + QByteArray::number(m_server.port()) + uploadTarget), false,
            Errors::Case::internalEngineError, 0, {start}},
        {"transfer fault", transferTarget, {.status = 500, .reason = "Internal Server Error", .body = "oops"}, false,
            Errors::Case::apiRequestFailed, 500, {start, transfer}},
        {"transfer answer without an address", transferTarget,
            {.body = uploadAnswer(QStringLiteral("files/abc-123"), QStringLiteral("ACTIVE"), false)}, false,
            Errors::Case::internalEngineError, 0, {start, transfer, remove}},
        {"transfer answer that does not decode", transferTarget, {.body = R"({"file":{"sizeBytes":46}})"}, false,
            Errors::Case::internalEngineError, 0, {start, transfer}},
        {"processing then failed", transferTarget,
            {.body = uploadAnswer(QStringLiteral("files/abc-123"), QStringLiteral("PROCESSING"))}, false,
            Errors::Case::internalEngineError, 0, {start, transfer, poll, remove}},
        {"generation refused", generation, {.status = 400, .reason = "Bad Request", .body = R"({"error":"bad"})"},
            false, Errors::Case::apiRequestFailed, 400, {start, transfer, ask, remove}, R"({"error":"bad"})"},
        {"generation busy", generation, {.status = 429, .reason = "Too Many Requests", .body = "later"}, false,
            Errors::Case::apiRequestFailed, 429, {start, transfer, ask, remove}},
        {"generation answer not JSON", generation, {.body = R"({"candidates":[)"}, false,
            Errors::Case::internalEngineError, 0, {start, transfer, ask, remove}},
        {"generation answer cut off", generation,
            {.body = answerWithItems({"00:00|a"}), .stopAfter = 20, .closeAfterStop = true}, false,
            Errors::Case::apiRequestFailed, 0, {start, transfer, ask, remove}},
        {"generation stalls past the time-out", generation,
            {.body = answerWithItems({"00:00|a"}), .delay = std::chrono::seconds(3)}, false,
            Errors::Case::apiRequestFailed, 0, {start, transfer, ask, remove}},
        {"candidate text not JSON", generation, {.body = answerWithText(QStringLiteral("00:00 Hello"))}, false,
            Errors::Case::internalEngineError, 0, {start, transfer, ask, remove}},
        {"no candidates", generation, {.body = R"({"promptFeedback":{"blockReason":"OTHER"}})"}, true,
            Errors::Case::internalEngineError, 0, {start, transfer, ask, remove}},
        {"a stored name of another form is not used", transferTarget,
            {.body = uploadAnswer(QStringLiteral("files/../../v1beta/models"))}, true,
            Errors::Case::internalEngineError, 0, {start, transfer, ask}},
    };
    for (const StepFailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        routeAll();
        m_server.route(QString::fromLatin1(storedPath), {.body = fileState(QStringLiteral("FAILED"))});
        m_server.route(c.path, c.answer);
        const qsizetype before = m_server.requests().size();
        TestSupport::LogCapture log("Sonari.GeminiAPI");
        const Outcome run = finish(engine().transcribe({0.1f, 0.2f}));
        if (c.succeeds) {
            EXPECT_EQ(run.error, nullptr);
            EXPECT_EQ(run.progress(), (std::vector<int>{0, 100, -1}));
            EXPECT_EQ(run.segments().isEmpty(), c.path == generation);
        } else {
            EXPECT_EQ(run.progress(), (std::vector<int>{0}));
            ASSERT_NE(run.error, nullptr);
            const Errors error = run.failure();
            EXPECT_EQ(error.kind(), c.kind) << error.userMessage().toStdString();
            EXPECT_EQ(error.statusCode(), c.status);
            if (!c.serviceMessage.isEmpty())
                EXPECT_EQ(error.message(), c.serviceMessage);
            EXPECT_TRUE(
                error.userMessage().contains(QStringLiteral("Gemini")) || c.kind != Errors::Case::apiRequestFailed)
                << error.userMessage().toStdString();
            EXPECT_TRUE(log.messages().contains("Gemini API transcription failed: " + error.userMessage()))
                << log.messages().join(u'\n').toStdString();
        }
        // The clean-up may still be on its way when the stream ends.
        TestSupport::waitUntil(
            [&] { return m_server.requests().size() >= before + c.requests.size(); }, std::chrono::seconds(5));
        EXPECT_EQ(requestLines(m_server.requests(), before).join(u','), c.requests.join(u','));
    }
}

TEST_F(GeminiEngineTest, TheKeyGoesOnlyWhereItBelongsAndIsNeverRepeated)
{
    const QString key = QStringLiteral("AIzaSyD4x7Qm2Zr9Xc4Vb8Nw1Lp6Ty3Hd0K");
    m_server.route(QString::fromLatin1(generationPath),
        {.status = 400,
            .reason = "Bad Request",
            .body = R"js({"error":{"code":400,"message":"API key not valid: )js" + key.toUtf8() + " ("
                + key.left(10).toUtf8() + R"js(...)","status":"INVALID_ARGUMENT"}})js"});
    TestSupport::LogCapture log("Sonari.GeminiAPI");
    const Outcome run = finish(engine(VoiceLanguage::en, key).transcribe({0.1f}));
    const Errors error = run.failure();
    EXPECT_EQ(error.statusCode(), 400);
    EXPECT_TRUE(error.message().contains(QStringLiteral("[key]")));
    EXPECT_FALSE(holdsKeyPiece(error.userMessage(), key)) << error.userMessage().toStdString();
    EXPECT_FALSE(holdsKeyPiece(error.message(), key));
    ASSERT_FALSE(log.messages().isEmpty());
    for (const QString& line : log.messages())
        EXPECT_FALSE(holdsKeyPiece(line, key)) << line.toStdString();

    ASSERT_EQ(m_server.requests().size(), 4);
    const LoopbackHttpServer::Capture& transfer = m_server.requests()[1];
    EXPECT_EQ(transfer.target, uploadTarget);
    for (const QByteArray& line : transfer.headerLines())
        EXPECT_FALSE(holdsKeyPiece(QString::fromLatin1(line), key)) << line.toStdString();
    EXPECT_FALSE(transfer.target.contains("key"));
    for (const qsizetype i : {0, 2, 3})
        EXPECT_EQ(m_server.requests()[i].header("x-goog-api-key"), key.toUtf8());
}

TEST_F(GeminiEngineTest, LargeFilesStreamWholeAndCancellingStillRemovesTheAudio)
{
    constexpr qint64 size = 200 * 1000 * 1000;
    const QString path = m_folder.filePath(QStringLiteral("big.ogg"));
    const QByteArray fileSha = writeNoise(path, size);
    ASSERT_FALSE(fileSha.isEmpty());

    ASSERT_TRUE(PeakMemory::reset());
    const qint64 baseline = PeakMemory::kibibytes("VmHWM:");
    ASSERT_GT(baseline, 0);
    const Outcome run = finish(engine().transcribeFile(path));
    ASSERT_EQ(run.error, nullptr);
    const qint64 growth = PeakMemory::kibibytes("VmHWM:") - baseline;
    EXPECT_LT(growth, 32 * 1024) << "peak resident memory grew by " << growth << " KiB";
    const LoopbackHttpServer::Capture& transfer = m_server.requests()[1];
    EXPECT_EQ(transfer.bodyLength, size);
    EXPECT_EQ(transfer.bodySha256, fileSha);
    EXPECT_EQ(m_server.requests()[0].header("X-Goog-Upload-Header-Content-Length"), QByteArray::number(size));

    // Cancelled while the model works: the stream ends at once, the stored
    // audio is deleted all the same.
    m_server.route(QString::fromLatin1(generationPath),
        {.body = answerWithItems({"00:00|late"}), .delay = std::chrono::seconds(30)});
    const qsizetype before = m_server.requests().size();
    Receiver receiver(engine().transcribe({0.1f}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().size() == before + 3; }));
    receiver.cancel();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().size() == before + 4; }));
    EXPECT_EQ(requestLines(m_server.requests(), before).last(), "DELETE " + QString::fromLatin1(storedPath));
    EXPECT_EQ(receiver.run().progress(), (std::vector<int>{0}));
}

} // namespace
