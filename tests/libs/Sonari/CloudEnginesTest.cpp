/*
 * Runs the cloud transcription engines against an HTTP server on the loopback interface and checks
 * both directions: the bytes they send, and the events, tokens and errors they make of the
 * answers. The fixture points each service at that server and installs a good answer for four of
 * them. A typical test then picks a model, builds an engine with `withKey`, runs it to its end
 * with `finish`, and compares the outcome with what the server captured. `route` sets a lasting
 * answer for a path, while `answerNext` sets one for the next request only. Base addresses and
 * time limits are shared by the whole process, so they are put back after each fixture test. The
 * WAV encoder and the default addresses are tested without the server.
 */
#include "CloudTesting.h"
#include "EngineEvents.h"

#include "Sonari/CloudServiceSettings.h"
#include "Sonari/CloudVoiceModels.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/CloudEngines.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Cloud/UploadBody.h"
#include "VoiceEngines/Cloud/Wav.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"
#include "TestSupport/QtPrinters.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>

using namespace Sonari;
using namespace CloudTesting;
using VoiceEngines::Config;
using VoiceEngines::Errors;
using VoiceEngines::Event;
using Service = CloudServiceSettings::Service;

namespace {

using Deepgram = CloudServices::Deepgram::Variant;
using ElevenLabs = CloudServices::ElevenLabs::Variant;
using Groq = CloudServices::Groq::Variant;
using OpenAI = CloudServices::OpenAI::Variant;

// The fixture redirects and restores exactly these services. One left out would keep its public
// address while the tests run.
constexpr auto allServices = {Service::deepgram, Service::elevenLabs, Service::gemini, Service::groq, Service::openAI};

// Reads four bytes as a little-endian number, starting with the highest: 24 00 00 00 in hex gives
// 36. The cast to quint8 matters because a plain char of 0x80 or more may be negative, and its
// sign bits would then overwrite the bytes above it.
quint32 le32(const QByteArray& bytes, int at)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes[at + i]);
    return value;
}

// The file name expected in the form. Samples have no name of their own, so the engines send them
// under a fixed one.
QString uploadName(const QString& fileName)
{
    return fileName.isEmpty() ? QStringLiteral("audio.wav") : fileName;
}

// A multipart body as the services document it.
QByteArray form(const QByteArray& boundary, const QByteArray& fileName, const QByteArray& type, const QByteArray& data,
    const QList<QPair<QByteArray, QByteArray>>& fields)
{
    // The file part comes first and the fields follow in the order given. Tests compare whole
    // bodies byte for byte, so that order counts. The name goes in as it stands, so a caller has
    // to pass it already escaped.
    QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
        + "\"\r\nContent-Type: " + type + "\r\n\r\n" + data + "\r\n";
    for (const auto& [name, value] : fields)
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    // The closing delimiter differs from the others by its two trailing dashes.
    return body + "--" + boundary + "--\r\n";
}

QByteArray boundaryOf(const LoopbackHttpServer::Capture& capture)
{
    const QByteArray type = capture.header("Content-Type");
    const QByteArray prefix = "multipart/form-data; boundary=";
    // Empty for a request that is not multipart, which is the normal case for Deepgram's raw
    // uploads.
    return type.startsWith(prefix) ? type.mid(prefix.size()) : QByteArray();
}

// The second word has no `punctuated_word`, so the reader has to fall back on the plain `word`.
// Joined, the two give "Hello, world".
const QByteArray deepgramAnswer
    = R"({"metadata":{"request_id":"r1"},"results":{"channels":[{"alternatives":[{"transcript":"Hello, world",
      "confidence":0.9,"words":[{"word":"hello","punctuated_word":"Hello,","start":0.1,"end":0.4,"confidence":0.9},
      {"word":"world","start":0.5,"end":0.9}]}]}]}})";
// Says the same two words at the same times as the other answers, but with a separate spacing item
// between them that must not become a token.
const QByteArray elevenLabsAnswer = R"({"language_code":"en","language_probability":0.98,"text":"Hello world","words":[
      {"text":"Hello","start":0.1,"end":0.4,"type":"word"},{"text":" ","start":0.4,"end":0.5,"type":"spacing"},
      {"text":"world","start":0.5,"end":0.9,"type":"word"}]})";
// Served on both the Groq and the OpenAI route. Fields the reader has no use for, such as
// `x_groq`, must not disturb it.
const QByteArray whisperAnswer
    = R"({"task":"transcribe","language":"english","duration":1.0,"text":"Hello world","words":[
      {"word":"Hello","start":0.1,"end":0.4},{"word":"world","start":0.5,"end":0.9}],"x_groq":{"id":"q"}})";

class CloudEnginesTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // Only the root of the server is set. The path each engine adds decides which route
        // answers, so a wrong path misses the good answer.
        for (const Service service : allServices)
            CloudServiceSettings::setBaseAddress(service, QUrl(m_server.url(QString())));
        m_server.route(QStringLiteral("/v1/listen"), {.body = deepgramAnswer});
        m_server.route(QStringLiteral("/v1/speech-to-text"), {.body = elevenLabsAnswer});
        m_server.route(QStringLiteral("/openai/v1/audio/transcriptions"), {.body = whisperAnswer});
        m_server.route(QStringLiteral("/v1/audio/transcriptions"), {.body = whisperAnswer});
    }
    void TearDown() override
    {
        // An empty address brings back the service's default, and an empty optional below does the
        // same for the time limits. Without this, later tests in the process would talk to a
        // server that no longer exists.
        for (const Service service : allServices)
            CloudServiceSettings::setBaseAddress(service, {});
        CloudServiceSettings::setTimeLimits(std::nullopt);
    }

    // Makes the configuration that most tests use. The default key is the one the expected request
    // headers contain.
    static Config withKey(QString key = QStringLiteral("KEY"), QList<Config::Option> more = {})
    {
        // The key goes in front and the other options keep their order, which matters where the
        // later of two equal options wins.
        more.prepend(Config::ApiKey{std::move(key)});
        return Config(more);
    }
};

TEST(CloudWav, EncodesACanonicalHeaderAndClampedSamples)
{
    // No samples still give a complete file: the 44-byte header with a data length of 0.
    const QByteArray empty = VoiceEngines::Cloud::createWAVData({}, 16000);
    ASSERT_EQ(empty.size(), 44);
    EXPECT_EQ(empty.left(4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36.
    EXPECT_EQ(le32(empty, 4), 36u);
    EXPECT_EQ(empty.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(empty, 16), 16u);
    // Two neighbouring 16-bit fields are read as one number here and at offset 32. The first field
    // is the low half, since the bytes are little-endian.
    EXPECT_EQ(le32(empty, 20), 0x00010001u); // integer PCM, one channel
    EXPECT_EQ(le32(empty, 24), 16000u);
    // Bytes a second: 16000 samples of 2 bytes each.
    EXPECT_EQ(le32(empty, 28), 32000u);
    EXPECT_EQ(le32(empty, 32), 0x00100002u); // 2 bytes a frame, 16 bits
    EXPECT_EQ(empty.mid(36, 4), "data");
    EXPECT_EQ(le32(empty, 40), 0u);

    // Samples are clamped to -1..1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5
    // and so 16383, 0.99999 gives 32766. Since -1.5 becomes -1, the lowest value is -32767 and
    // never -32768. NaN, which no comparison can clamp reliably, has to come out as 32767.
    const std::vector<float> samples{-1.0f, -1.5f, 0.5f, 0.99999f, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    const std::vector<qint16> expected{-32767, -32767, 16383, 32766, 32767, 32767, 32767};
    const QByteArray wav = VoiceEngines::Cloud::createWAVData(samples, 16000);
    // Seven samples of 2 bytes make 14 bytes of data, which both length fields must count.
    ASSERT_EQ(wav.size(), 44 + 14);
    EXPECT_EQ(le32(wav, 4), 36u + 14u);
    EXPECT_EQ(le32(wav, 40), 14u);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Joins low and high byte without their signs, and only then turns the result into a
        // signed sample: 01 80 in hex is 0x8001, which is -32767.
        const auto value = qint16(quint8(wav[44 + 2 * int(i)]) | (quint8(wav[45 + 2 * int(i)]) << 8));
        EXPECT_EQ(value, expected[i]) << "sample " << i;
    }

    // Made as read, in any chunking and from any offset, it is the same file.
    using VoiceEngines::Cloud::UploadBody;
    // The body is a list of parts: ready bytes for the header, then shared samples that are turned
    // into 16-bit values only while being read.
    UploadBody body({*VoiceEngines::Cloud::wavHeader(samples.size(), 16000),
        UploadBody::Samples{std::make_shared<const std::vector<float>>(samples)}});
    ASSERT_TRUE(body.open());
    EXPECT_EQ(body.size(), wav.size());
    QByteArray read;
    // Three divides neither the 44-byte header nor a 2-byte sample evenly. The read at offset 42,
    // for example, takes the last two header bytes and the first half of sample 0.
    while (!body.atEnd())
        read += body.read(3);
    EXPECT_EQ(read, wav);
    // Offset 47 is the second byte of sample 1, so reading has to start in the middle of a sample.
    ASSERT_TRUE(body.seek(47));
    EXPECT_EQ(body.read(5), wav.mid(47, 5));

    // The RIFF size is 32 bits wide.
    EXPECT_TRUE(VoiceEngines::Cloud::wavHeader(2'147'483'629, 16000).has_value());
    // Twice 2,147,483,629 plus 36 is 4,294,967,294, which still fits into 32 bits. One more sample
    // gives 4,294,967,296, one past the largest value, so no header is made.
    EXPECT_EQ(le32(*VoiceEngines::Cloud::wavHeader(2'147'483'629, 16000), 4), 4'294'967'294u);
    EXPECT_FALSE(VoiceEngines::Cloud::wavHeader(2'147'483'630, 16000).has_value());
}

// One request to provoke and all that the server should then have received. Whether `fileName` is
// empty selects the engine call, and whether `fields` is empty selects how the body is compared.
struct RequestCase {
    const char* name;
    AnyVoiceModel model;
    VoiceLanguage language;
    QString fileName; // empty: samples
    // Path and query together, compared as one string, so the order of the query parameters counts
    // too.
    QByteArray target;
    QList<QByteArray> documentedHeaders; // "{boundary}" stands for the boundary
    // Used by the test only when it builds a form. For a raw body, the type is checked through the
    // Content-Type line in `documentedHeaders`.
    QByteArray type; // of the file part, or of a raw body
    QList<QPair<QByteArray, QByteArray>> fields; // empty: a raw body
};

// Runs each case through a real engine and compares method, target, headers and body. The canned
// answers also have to come back as text, which shows that the engine accepted the exchange.
TEST_F(CloudEnginesTest, EachServiceGetsItsDocumentedRequest)
{
    const std::vector<float> samples{0.0f, 0.5f, -1.0f};
    const QByteArray samplesWav = wavFile(samples, 16000);
    // The bytes are no audio and contain line ends and something like a delimiter. They must
    // arrive unchanged, with the type taken from the file's extension alone.
    const QByteArray fileBytes = "not really audio\r\n--x\r\n";
    const QList<QPair<QByteArray, QByteArray>> turbo{{"model", "whisper-large-v3-turbo"},
        {"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"}, {"temperature", "0"}};
    // Automatic and various languages become `detect_language=true` for Deepgram and are simply
    // left out for the others. Two codes are translated: jw is sent as jv, and iw as he. An
    // extension is matched whatever its case, while the file name in the form keeps its own. Only
    // gpt-4o-mini-transcribe asks for plain `json` without word timestamps.
    const std::vector<RequestCase> cases{
        {"Deepgram nova-2-meeting English flac", DeepgramAPIVoiceModel(Deepgram::nova2Meeting), VoiceLanguage::en,
            "x.flac", "/v1/listen?model=nova-2-meeting&punctuate=true&smart_format=true&language=en",
            {"Authorization: Token KEY", "Content-Type: audio/flac"}, "audio/flac", {}},
        {"Deepgram automatic language, samples", DeepgramAPIVoiceModel(Deepgram::nova3), VoiceLanguage::auto_, "",
            "/v1/listen?model=nova-3&punctuate=true&smart_format=true&detect_language=true",
            {"Authorization: Token KEY", "Content-Type: audio/wav"}, "audio/wav", {}},
        {"Deepgram various, webm", DeepgramAPIVoiceModel(Deepgram::nova2), VoiceLanguage::various, "talk.webm",
            "/v1/listen?model=nova-2&punctuate=true&smart_format=true&detect_language=true",
            {"Authorization: Token KEY", "Content-Type: audio/webm"}, "audio/webm", {}},
        {"Deepgram Javanese as jv", DeepgramAPIVoiceModel(Deepgram::nova3General), VoiceLanguage::jw, "talk.MP3",
            "/v1/listen?model=nova-3-general&punctuate=true&smart_format=true&language=jv",
            {"Authorization: Token KEY", "Content-Type: audio/mpeg"}, "audio/mpeg", {}},
        {"ElevenLabs automatic language, samples", ElevenLabsAPIVoiceModel(ElevenLabs::scribeV1), VoiceLanguage::auto_,
            "", "/v1/speech-to-text", {"xi-api-key: KEY", "Content-Type: multipart/form-data; boundary={boundary}"},
            "audio/wav", {{"model_id", "scribe_v1"}, {"timestamps_granularity", "word"}}},
        {"ElevenLabs German, Interview.M4A", ElevenLabsAPIVoiceModel(ElevenLabs::scribeV2), VoiceLanguage::de,
            "Interview.M4A", "/v1/speech-to-text",
            {"xi-api-key: KEY", "Content-Type: multipart/form-data; boundary={boundary}"}, "audio/mp4",
            {{"model_id", "scribe_v2"}, {"timestamps_granularity", "word"}, {"language_code", "de"}}},
        {"ElevenLabs a.mpga", ElevenLabsAPIVoiceModel(ElevenLabs::scribeV1), VoiceLanguage::various, "a.mpga",
            "/v1/speech-to-text", {"xi-api-key: KEY", "Content-Type: multipart/form-data; boundary={boundary}"},
            "audio/mpeg", {{"model_id", "scribe_v1"}, {"timestamps_granularity", "word"}}},
        {"Groq turbo automatic language, samples", GroqAPIVoiceModel(Groq::whisperLargeV3Turbo), VoiceLanguage::auto_,
            "", "/openai/v1/audio/transcriptions",
            {"Authorization: Bearer KEY", "Content-Type: multipart/form-data; boundary={boundary}"}, "audio/wav",
            turbo},
        {"Groq Hebrew as he", GroqAPIVoiceModel(Groq::whisperLargeV3), VoiceLanguage::iw, "talk.ogg",
            "/openai/v1/audio/transcriptions",
            {"Authorization: Bearer KEY", "Content-Type: multipart/form-data; boundary={boundary}"}, "audio/ogg",
            {{"model", "whisper-large-v3"}, {"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"},
                {"temperature", "0"}, {"language", "he"}}},
        {"OpenAI whisper-1 French", OpenAIAPIVoiceModel(OpenAI::whisper1), VoiceLanguage::fr, "talk.mp3",
            "/v1/audio/transcriptions",
            {"Authorization: Bearer KEY", "Content-Type: multipart/form-data; boundary={boundary}"}, "audio/mpeg",
            {{"model", "whisper-1"}, {"response_format", "verbose_json"}, {"timestamp_granularities[]", "word"},
                {"language", "fr"}}},
        {"OpenAI gpt-4o-mini automatic language, samples", OpenAIAPIVoiceModel(OpenAI::gpt4oMiniTranscribe),
            VoiceLanguage::auto_, "", "/v1/audio/transcriptions",
            {"Authorization: Bearer KEY", "Content-Type: multipart/form-data; boundary={boundary}"}, "audio/wav",
            {{"model", "gpt-4o-mini-transcribe"}, {"response_format", "json"}}},
    };

    const QRegularExpression upperUuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    // Collects the boundaries over all cases, so an engine that used a fixed one would be caught
    // at the second form.
    QSet<QByteArray> boundaries;
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken before the run, so that the check below can tell that exactly one request was made
        // by this case.
        const qsizetype before = m_server.requests().size();
        const VoiceEngines::AnyEngine engine = c.model.engine(c.language, withKey());
        const Outcome run = finish(
            c.fileName.isEmpty() ? engine.transcribe(samples) : engine.transcribeFile(file(c.fileName, fileBytes)));
        EXPECT_EQ(run.error, nullptr);
        EXPECT_EQ(run.progress(), (std::vector<int>{0, 100, -1}));
        // The comma is removed because only Deepgram's answer has one; after that a single
        // expected text suits each service. `value(0)` gives a default segment when there is none,
        // so an empty result fails the comparison instead of crashing.
        EXPECT_EQ(run.segments().value(0).text().remove(u','), "Hello world");
        // This ends the test on a mismatch, since `last()` below would otherwise look at an
        // earlier case's request or at an empty list.
        ASSERT_EQ(m_server.requests().size(), before + 1);
        const LoopbackHttpServer::Capture& request = m_server.requests().last();

        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.target);
        const QByteArray data = c.fileName.isEmpty() ? samplesWav : fileBytes;
        const QByteArray boundary = boundaryOf(request);
        QByteArray expectedBody = data;
        // A case without fields is a raw upload: the expected body stays the bare audio, and there
        // is no boundary to check.
        if (!c.fields.isEmpty()) {
            EXPECT_TRUE(upperUuid.match(QString::fromLatin1(boundary)).hasMatch()) << boundary.toStdString();
            EXPECT_FALSE(boundaries.contains(boundary));
            boundaries.insert(boundary);
            expectedBody = form(boundary, uploadName(c.fileName).toUtf8(), c.type, data, c.fields);
        }
        EXPECT_EQ(request.body, expectedBody);

        QList<QByteArray> documented;
        // Copied for each round because `replace` changes the array in place and the case is
        // const. Lines without the placeholder pass through as they are.
        for (QByteArray line : c.documentedHeaders)
            documented.append(line.replace("{boundary}", boundary));
        // The length is that of the expected body, so for a form it includes the delimiters and
        // part headers and not just the audio.
        expectHeaders(request, documented, expectedBody.size());
    }
}

// One answer from a service and the tokens it must be read into. The options are added to the
// configuration after the key.
struct AnswerCase {
    const char* name;
    AnyVoiceModel model;
    QByteArray answer;
    // Tokens are divided by a bare ";" and segments by " | ". A space after the ";" is therefore
    // the token's own: "; world" is a token with a leading space, ";, [0.9, 0.9]" is one without.
    // This is why a second segment shows two spaces after the bar.
    QString tokens; // as `Outcome::tokens` gives them
    QList<Config::Option> options = {};
};

TEST_F(CloudEnginesTest, AnswersAreReadIntoTokensAndSegments)
{
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);
    const AnyVoiceModel elevenLabs = ElevenLabsAPIVoiceModel(ElevenLabs::scribeV1);
    const AnyVoiceModel groq = GroqAPIVoiceModel(Groq::whisperLargeV3);
    const AnyVoiceModel openAI = OpenAIAPIVoiceModel(OpenAI::gpt4oTranscribe);
    // Wraps a list of word objects in the nesting Deepgram uses, so that the cases show only the
    // words that matter.
    const auto deepgramWords = [](const QByteArray& words) -> QByteArray {
        return R"({"results":{"channels":[{"alternatives":[{"words":[)" + words + "]}]}]}}";
    };
    // Used twice below with different options. By default three sentences share a segment, and
    // with the sentence strategy each gets its own.
    const QByteArray fourSentences = R"({"words":[{"word":"One.","start":0,"end":1},{"word":"Two.","start":1,"end":2},
        {"word":"Three.","start":2,"end":3},{"word":"Four.","start":3,"end":4}]})";
    // The readers treat gaps differently. Deepgram's drops a word without a numeric start;
    // ElevenLabs' puts 0 for a missing one. A word's leading space depends on its place in the
    // answer and not on what was kept, so "b" keeps its space when "a" before it is dropped. For
    // Groq, a filled words list wins, then the segments; an empty segments list gives no tokens
    // even if there is text.
    const std::vector<AnswerCase> cases{
        {"Deepgram: punctuated word first, then the plain word", deepgram, deepgramAnswer,
            "Hello, [0.1, 0.4]; world [0.5, 0.9]"},
        {"Deepgram: a first word without start is skipped, the second keeps its space", deepgram,
            deepgramWords(R"({"word":"a","end":0.2},{"word":"b","start":0.3,"end":0.4})"), " b [0.3, 0.4]"},
        {"Deepgram: a start given as text is skipped", deepgram,
            deepgramWords(R"({"word":"a","start":"0.1","end":0.2},{"word":"b","start":0.3,"end":0.4})"),
            " b [0.3, 0.4]"},
        {"Deepgram: no channels is an empty result", deepgram, R"({"results":{"channels":[]}})", ""},
        {"Deepgram: words are not trimmed", deepgram, deepgramWords(R"({"word":" a ","start":0,"end":1})"),
            " a  [0, 1]"},
        {"ElevenLabs: spacing dropped, punctuation joined", elevenLabs,
            R"({"text":"Hello world, how","words":[{"text":"Hello","start":0,"end":0.4},{"text":" ","start":0.4,
            "end":0.5},{"text":"world","start":0.5,"end":0.9},{"text":",","start":0.9,"end":0.9},
            {"text":"how","start":1,"end":1.2}]})",
            "Hello [0, 0.4]; world [0.5, 0.9];, [0.9, 0.9]; how [1, 1.2]"},
        {"ElevenLabs: em dash and ellipsis take no space, sound tags are words", elevenLabs,
            QString::fromUtf8(R"js({"text":"","words":[{"text":"Well","start":0,"end":1},{"text":"— so","start":1,
            "end":2},{"text":"… ","start":2,"end":3},{"text":"(laughter)","start":3,"end":4}]})js")
                .toUtf8(),
            QString::fromUtf8("Well [0, 1];— so [1, 2];… [2, 3]; (laughter) [3, 4]")},
        {"ElevenLabs: typed items space words only where the answer has spacing", elevenLabs,
            QString::fromUtf8(R"js({"text":"今日は 晴れ。Yes, sir","words":[{"text":"今日","start":0,"end":0.3,"type":"word"},
            {"text":"は","start":0.3,"end":0.4,"type":"word"},{"text":" ","start":0.4,"end":0.5,"type":"spacing"},
            {"text":"晴れ","start":0.5,"end":0.8,"type":"word"},{"text":"。","start":0.8,"end":0.8,"type":"word"},
            {"text":"Yes,","start":1,"end":1.2,"type":"word"},{"text":" ","start":1.2,"end":1.3,"type":"spacing"},
            {"text":"(cough)","start":1.3,"end":1.5,"type":"audio_event"},{"text":" ","start":1.5,"end":1.6,
            "type":"spacing"},{"text":"sir","start":1.6,"end":1.8,"type":"word"}]})js")
                .toUtf8(),
            QString::fromUtf8(
                "今日 [0, 0.3];は [0.3, 0.4]; 晴れ [0.5, 0.8];。 [0.8, 0.8];Yes, [1, 1.2]; (cough) [1.3, 1.5]; sir [1.6, 1.8]")},
        {"ElevenLabs: a leading spacing item gives the first word no space", elevenLabs,
            R"({"text":"a","words":[{"text":" ","type":"spacing"},{"text":"a","start":0,"end":1,"type":"word"}]})",
            "a [0, 1]"},
        {"ElevenLabs: missing times are 0, a missing end is the start", elevenLabs,
            R"({"text":"a b","words":[{"text":"a"},{"text":"b","start":2.5}]})", "a [0, 0]; b [2.5, 2.5]"},
        {"ElevenLabs: no words, the whole text at 0", elevenLabs, R"({"text":"Hi there","words":[]})",
            "Hi there [0, 0]"},
        {"Groq: words win over segments", groq,
            R"({"text":"x","segments":[{"text":"seg","start":0,"end":5}],"words":[{"word":"w","start":1,"end":2}]})",
            "w [1, 2]"},
        {"Groq: empty words fall back to segments", groq,
            R"({"text":"x","words":[],"segments":[{"text":" Hello ","start":0,"end":1},{"text":"world","start":1,
            "end":2}]})",
            "Hello [0, 1]; world [1, 2]"},
        {"Groq: a blank first word still spaces the second", groq,
            R"({"words":[{"word":" ","start":0,"end":1},{"word":"b","start":1,"end":2}]})", " b [1, 2]"},
        {"Groq: an empty segments list ends the reading", groq, R"({"text":"ignored","segments":[]})", ""},
        {"Paragraphs of 3 sentences unless a strategy is set", groq, fourSentences,
            "One. [0, 1]; Two. [1, 2]; Three. [2, 3] |  Four. [3, 4]"},
        {"A sentence strategy from the configuration", groq, fourSentences,
            "One. [0, 1] |  Two. [1, 2] |  Three. [2, 3] |  Four. [3, 4]",
            {Config::SegmentationStrategy{Dorvel::SegmentsBuilder::SegmentationStrategyFactory::sentence()}}},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the place of the fixture's route for this one request. The audio is a single
        // sample, since only the answer matters here.
        m_server.answerNext({.body = c.answer});
        const Outcome run = finish(c.model.engine(VoiceLanguage::en, withKey("KEY", c.options)).transcribe({0.1f}));
        ASSERT_EQ(run.error, nullptr);
        EXPECT_EQ(run.progress(), (std::vector<int>{0, 100, -1}));
        EXPECT_EQ(run.tokens(), c.tokens);
    }

    // An ElevenLabs answer that does not decode fails; Deepgram's lenient
    // reader takes anything JSON.
    for (const QByteArray& broken :
        {QByteArray(R"({"text":"no words"})"), QByteArray(R"({"text":"a","words":[{"text":"a","start":"0"}]})")}) {
        // The first answer lacks the words list altogether, unlike the empty list accepted above.
        // The second gives a start as text, which Deepgram's reader would merely skip.
        m_server.answerNext({.body = broken});
        const Outcome run = finish(elevenLabs.engine(VoiceLanguage::en, withKey()).transcribe({0.1f}));
        // The run stops after its first progress event: 100 is reported only once an answer has
        // been read.
        EXPECT_EQ(run.progress(), (std::vector<int>{0}));
        EXPECT_EQ(run.failure().kind(), Errors::Case::internalEngineError);
    }
}

// The gpt-4o models return text without word times. Each sentence becomes one token, and the
// length of the audio is shared out among the sentences in proportion to their characters.
TEST_F(CloudEnginesTest, TextWithoutTimesIsSpreadOverThePieceBySentence)
{
    const AnyVoiceModel gpt4o = OpenAIAPIVoiceModel(OpenAI::gpt4oTranscribe);
    // 32,000 samples at 16,000 a second make the 2 seconds that the expected times add up to.
    const std::vector<float> twoSeconds(32'000, 0.1f);
    const QString wav = file(QStringLiteral("piece.wav"), wavFile(twoSeconds, 16000));
    struct Case {
        const char* name;
        QByteArray answer;
        QString tokens;
    };
    // The spaces between sentences do not count. The first text has sentences of 5, 10 and 5
    // characters, so 2 s split into 0.5, 1 and 0.5. In the second, the sentences have 12 and 2
    // characters, which puts the border at 2 * 12 / 14 = 1.71429. The third has two halves of 3
    // characters each.
    const std::vector<Case> cases{
        {"sentences share the piece by length", R"({"text":"Aaaa. Bbbbbbbbb? Cccc!"})",
            "Aaaa. [0, 0.5]; Bbbbbbbbb? [0.5, 1.5]; Cccc! [1.5, 2]"},
        {"a number's point ends no sentence", R"({"text":"It is 2.5 m. Ok"})", "It is 2.5 m. [0, 1.71429]; Ok [1.71429, 2]"},
        {"full-width marks end sentences without spaces",
            QString::fromUtf8(R"({"text":"晴れ。雨です"})").toUtf8(), QString::fromUtf8("晴れ。 [0, 1];雨です [1, 2]")},
        {"no text, no tokens", R"({"text":""})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length of the audio has to be found both ways, from the number of samples and from
        // the file, and must give the same times.
        for (const bool fromFile : {false, true}) {
            m_server.answerNext({.body = c.answer});
            const VoiceEngines::AnyEngine engine = gpt4o.engine(VoiceLanguage::auto_, withKey());
            const Outcome run = finish(fromFile ? engine.transcribeFile(wav) : engine.transcribe(twoSeconds));
            ASSERT_EQ(run.error, nullptr);
            EXPECT_EQ(run.tokens(), c.tokens) << (fromFile ? "file" : "samples");
        }
    }
    // The description shown for these models has to mention the missing word times, while
    // whisper-1, which is asked for them, must not carry that remark.
    EXPECT_TRUE(gpt4o.description().contains(QStringLiteral("no word times")));
    EXPECT_TRUE(AnyVoiceModel(OpenAIAPIVoiceModel(OpenAI::gpt4oMiniTranscribe))
                    .description()
                    .contains(QStringLiteral("no word times")));
    EXPECT_FALSE(AnyVoiceModel(OpenAIAPIVoiceModel(OpenAI::whisper1)).description().contains(u"no word times"));
}

TEST_F(CloudEnginesTest, FilesAreCheckedAgainstEachServicesTypesAndLimits)
{
    // Expects a run to fail before anything is sent and returns its error for closer checks. The
    // first progress event still comes, so these checks happen after the run has started.
    const auto failureOf = [this](const AnyVoiceModel& model, const QString& path, const Config& config) {
        const int before = m_server.requestCount();
        const Outcome run = finish(model.engine(VoiceLanguage::auto_, config).transcribeFile(path));
        EXPECT_EQ(run.progress(), (std::vector<int>{0}));
        EXPECT_EQ(m_server.requestCount(), before) << "nothing may be sent";
        return run.failure();
    };
    // No error is not enough to pass: the run also has to deliver at least one segment.
    const auto passes = [this](const AnyVoiceModel& model, const QString& path, const Config& config) {
        const Outcome run = finish(model.engine(VoiceLanguage::auto_, config).transcribeFile(path));
        return run.error == nullptr && !run.segments().isEmpty();
    };
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);
    const AnyVoiceModel elevenLabs = ElevenLabsAPIVoiceModel(ElevenLabs::scribeV1);
    const AnyVoiceModel groq = GroqAPIVoiceModel(Groq::whisperLargeV3);
    const AnyVoiceModel openAI = OpenAIAPIVoiceModel(OpenAI::whisper1);

    // The content is a single letter, so what is accepted or refused here depends on the extension
    // alone.
    EXPECT_TRUE(passes(openAI, file(QStringLiteral("talk.MP3"), "x"), withKey()));
    const Errors opus = failureOf(deepgram, file(QStringLiteral("talk.opus"), "x"), withKey());
    EXPECT_EQ(opus.kind(), Errors::Case::unsupportedFileFormat);
    EXPECT_EQ(opus.fileExtension(), "opus");

    // The same file is accepted by Deepgram and ElevenLabs and refused by Groq and OpenAI, so the
    // list of types belongs to the service and cannot be shared.
    const QString aac = file(QStringLiteral("x.aac"), "x");
    EXPECT_TRUE(passes(deepgram, aac, withKey()));
    EXPECT_EQ(m_server.requests().last().header("Content-Type"), "audio/aac");
    EXPECT_TRUE(passes(elevenLabs, aac, withKey()));
    EXPECT_EQ(failureOf(groq, aac, withKey()).fileExtension(), "aac");
    EXPECT_EQ(failureOf(openAI, aac, withKey()).fileExtension(), "aac");

    // OpenAI's limit is fixed; Groq's follows the configuration, the later
    // of two options winning.
    const QString atLimit = sparseFile(QStringLiteral("limit.wav"), 26'214'400);
    // One byte above 25 * 1024 * 1024 = 26,214,400. The limit itself is still allowed.
    const QString overLimit = sparseFile(QStringLiteral("over.wav"), 26'214'401);
    const Config larger = withKey("KEY", {Config::MaxFileSize{100'000'000}});
    EXPECT_TRUE(passes(openAI, atLimit, withKey()));
    // Shows that the server received the whole body it was promised, and not only that the engine
    // was content.
    EXPECT_EQ(m_server.requests().last().bodyLength, m_server.requests().last().contentLength);
    // The larger limit in the configuration must have no effect for OpenAI: the error still names
    // the fixed one.
    const Errors tooLarge = failureOf(openAI, overLimit, larger);
    EXPECT_EQ(tooLarge.kind(), Errors::Case::fileSizeTooLarge);
    EXPECT_EQ(tooLarge.sizeInBytes(), 26'214'401);
    EXPECT_EQ(tooLarge.maxAllowed(), 26'214'400);
    EXPECT_EQ(failureOf(groq, overLimit, withKey()).maxAllowed(), 26'214'400);
    // The engine also reports its limit without a run, and that figure has to agree with the one
    // the checks apply.
    EXPECT_EQ(openAI.engine(VoiceLanguage::auto_, larger).fileSizeLimit(), 26'214'400);
    EXPECT_EQ(groq.engine(VoiceLanguage::auto_, larger).fileSizeLimit(), 100'000'000);
    EXPECT_TRUE(passes(groq, overLimit, larger));
    EXPECT_TRUE(passes(groq, overLimit, withKey("KEY", {Config::MaxFileSize{10}, Config::MaxFileSize{100'000'000}})));
    // The same two options in the opposite order: now the 10 comes last and wins, and the file is
    // refused.
    EXPECT_EQ(failureOf(groq, overLimit, withKey("KEY", {Config::MaxFileSize{100'000'000}, Config::MaxFileSize{10}}))
                  .maxAllowed(),
        10);

    // Only a regular file is read: a FIFO would block the run for ever.
    const QString fifo = m_folder.filePath(QStringLiteral("x.wav"));
    // The name ends in .wav so that the extension check lets it through and the check for a
    // regular file has to catch it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(failureOf(deepgram, fifo, withKey()).kind(), Errors::Case::internalEngineError);
    EXPECT_EQ(failureOf(deepgram, m_folder.filePath(QStringLiteral("missing.wav")), withKey()).kind(),
        Errors::Case::internalEngineError);
}

// The limit here is 2,147,483,648 bytes, one more than a signed 32-bit number can hold. The test
// shows that such a file is accepted without waiting for all of it, then that one more byte is
// refused.
TEST_F(CloudEnginesTest, ATwoGibibyteFileStartsStreamingAndOneByteMoreSendsNothing)
{
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);
    // The server stops reading after 64 KiB, which keeps the upload unfinished long enough to look
    // at it and cancel it.
    m_server.holdBodiesAfter(64 * 1024);
    // A Receiver is used in place of `finish`, because the test has to act while the run is still
    // going on.
    Receiver receiver(deepgram.engine(VoiceLanguage::en, withKey())
                          .transcribeFile(sparseFile(QStringLiteral("long.wav"), 2'147'483'648)));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requestCount() == 1; }));
    // The length has to appear in full: a signed 32-bit size would have overflowed at exactly this
    // value.
    EXPECT_EQ(m_server.requests().last().header("Content-Length"), "2147483648");
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().last().bodyLength >= 64 * 1024; }));
    // Cancelled mid-upload: the connection closes before the body ends.
    receiver.cancel();
    // The server has to read on before it can notice that the connection was closed.
    m_server.releaseBodies();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return m_server.requests().last().closedBeforeEnd; }));
    EXPECT_LT(m_server.requests().last().bodyLength, 2'147'483'648);
    // Cancelling is not a failure: the run ends with neither an error nor a further event.
    EXPECT_EQ(receiver.run().progress(), (std::vector<int>{0}));
    EXPECT_EQ(receiver.run().error, nullptr);

    const Outcome over = finish(deepgram.engine(VoiceLanguage::en, withKey())
                                    .transcribeFile(sparseFile(QStringLiteral("longer.wav"), 2'147'483'649)));
    EXPECT_EQ(over.failure().kind(), Errors::Case::fileSizeTooLarge);
    EXPECT_EQ(over.failure().maxAllowed(), 2'147'483'648);
    // Still the one request from the first half, so the longer file was refused before a
    // connection was made.
    EXPECT_EQ(m_server.requestCount(), 1);
}

// One way for a request to go wrong and the error that must come of it.
struct FailureCase {
    const char* name;
    LoopbackHttpServer::Route answer;
    Errors::Case kind;
    // 0 when the failure is not about an HTTP status, as with a lost connection, a time-out or an
    // answer that cannot be read.
    int status;
    QString inMessage; // part of the user's text
    // Compared only when it is set.
    QString serviceMessage = {}; // the service's own text, when it matters
};

TEST_F(CloudEnginesTest, EveryFailureEndsTheStreamAfterProgressZero)
{
    // Short limits keep the waiting cases quick. The case that delays its answer by 3 s goes well
    // beyond the head wait of 1 s.
    CloudServiceSettings::setTimeLimits(CloudServiceSettings::TimeLimits{
        .idle = std::chrono::seconds(1), .headWait = std::chrono::seconds(1)});
    // Anything but 200 is a failure, 201 and redirects included. With `stopAfter`, the server
    // sends 20 bytes and then either closes, which cuts the answer off, or stays silent, which is
    // a stall. The last case announces 67,108,865 bytes, one more than 64 * 1024 * 1024, while its
    // real body is short, so the announced length alone has to be enough for a refusal.
    const std::vector<FailureCase> cases{
        {"401", {.status = 401, .reason = "Unauthorized", .body = R"({"err_msg":"Invalid credentials."})"},
            Errors::Case::apiRequestFailed, 401, "refused the API key", R"({"err_msg":"Invalid credentials."})"},
        {"403", {.status = 403, .reason = "Forbidden", .body = "no"}, Errors::Case::apiRequestFailed, 403,
            "refused the API key"},
        {"413", {.status = 413, .reason = "Payload Too Large", .body = "big"}, Errors::Case::apiRequestFailed, 413,
            "too large"},
        {"429", {.status = 429, .reason = "Too Many Requests", .body = "slow down"}, Errors::Case::apiRequestFailed,
            429, "Try again later"},
        {"500 with a body that is not UTF-8",
            {.status = 500, .reason = "Internal Server Error", .body = "\xff\xfe\x80"}, Errors::Case::apiRequestFailed,
            500, "had a fault", "Unknown error"},
        {"201 is not 200", {.status = 201, .reason = "Created", .body = deepgramAnswer}, Errors::Case::apiRequestFailed,
            201, "(201)"},
        {"307 is not followed",
            {.status = 307, .reason = "Temporary Redirect", .body = "", .extraHeaders = "Location: /v1/listen\r\n"},
            Errors::Case::apiRequestFailed, 307, "(307)"},
        {"malformed JSON", {.body = "{\"results\": [1, 2"}, Errors::Case::internalEngineError, 0, "could not be read"},
        {"a cut-off body", {.body = deepgramAnswer, .stopAfter = 20, .closeAfterStop = true},
            Errors::Case::apiRequestFailed, 0, "did not answer"},
        {"closed without an answer", {.closeWithoutAnswer = true}, Errors::Case::apiRequestFailed, 0, "did not answer"},
        {"no answer within the head wait", {.body = deepgramAnswer, .delay = std::chrono::seconds(3)},
            Errors::Case::apiRequestFailed, 0, "gave no answer within 1 s"},
        {"a stall while the answer is read", {.body = deepgramAnswer, .stopAfter = 20},
            Errors::Case::apiRequestFailed, 0, "nothing moved for 1 s while its answer was awaited"},
        {"an answer over 64 MB",
            {.body = deepgramAnswer, .announceLength = false, .extraHeaders = "Content-Length: 67108865\r\n"},
            Errors::Case::internalEngineError, 0, "too large"},
    };
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // As a route, since Qt itself sends a request again when the
        // connection closes before any answer.
        m_server.route(QStringLiteral("/v1/listen"), c.answer);
        const int before = m_server.requestCount();
        // Made anew for each case, before the run, so the count of one line below covers this run
        // alone.
        TestSupport::LogCapture log("Sonari.DeepgramAPI");
        const Outcome run = finish(deepgram.engine(VoiceLanguage::en, withKey()).transcribe({0.1f, 0.2f}));
        EXPECT_EQ(run.progress(), (std::vector<int>{0}));
        ASSERT_NE(run.error, nullptr);
        const Errors error = run.failure();
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.statusCode(), c.status);
        EXPECT_TRUE(error.userMessage().contains(c.inMessage)) << error.userMessage().toStdString();
        // The user's text has to begin with the service's name when the request itself failed.
        // Other kinds are free of that rule.
        EXPECT_TRUE(
            error.userMessage().startsWith(QStringLiteral("Deepgram")) || c.kind != Errors::Case::apiRequestFailed)
            << error.userMessage().toStdString();
        if (!c.serviceMessage.isEmpty())
            EXPECT_EQ(error.message(), c.serviceMessage);
        // At least one more and not exactly one, because of the repeated requests mentioned above.
        EXPECT_GE(m_server.requestCount(), before + 1);
        EXPECT_EQ(log.messages().size(), 1);
        EXPECT_TRUE(log.messages().value(0).startsWith(QStringLiteral("Deepgram API transcription failed: ")));
    }
    // A route stays until it is replaced, so without this line the oversized answer would remain
    // in place for the rest of the test.
    m_server.route(QStringLiteral("/v1/listen"), {.body = deepgramAnswer});

    // A service message is kept to 512 bytes.
    m_server.answerNext({.status = 400, .reason = "Bad Request", .body = QByteArray(600, 'e')});
    EXPECT_EQ(finish(deepgram.engine(VoiceLanguage::en, withKey()).transcribe({0.1f})).failure().message(),
        QString(512, u'e'));

    // Slow but steady is not a stall.
    m_server.answerNext({.body = deepgramAnswer + QByteArray(200, ' '),
        .dripBytes = 20,
        .dripInterval = std::chrono::milliseconds(100)});
    // At 20 bytes every 100 ms, the 200 padding spaces alone take about a second, so the whole
    // answer lasts longer than the idle limit of 1 s. No single gap does, and trailing spaces are
    // valid in JSON, so the run has to succeed.
    const Outcome dripped = finish(deepgram.engine(VoiceLanguage::en, withKey()).transcribe({0.1f}));
    EXPECT_EQ(dripped.error, nullptr);
    EXPECT_EQ(dripped.segments().value(0).text(), "Hello, world");

    // Plain http leaves this computer for no service.
    CloudServiceSettings::setBaseAddress(Service::deepgram, QUrl(QStringLiteral("http://192.0.2.1:9")));
    const int before = m_server.requestCount();
    const Outcome offLoopback = finish(deepgram.engine(VoiceLanguage::en, withKey()).transcribe({0.1f}));
    EXPECT_EQ(offLoopback.progress(), (std::vector<int>{0}));
    // The kind is what matters. A connection that was tried and lost gives `apiRequestFailed`, as
    // in the cases above, so this one shows that the address was refused beforehand.
    EXPECT_EQ(offLoopback.failure().kind(), Errors::Case::internalEngineError);
    EXPECT_EQ(m_server.requestCount(), before);
}

// Without a Content-Length the engine cannot refuse an answer in advance. It has to count while
// reading and stop at the cap.
TEST_F(CloudEnginesTest, AnswersWithoutALengthStopAtTheCapWithMemoryNearIt)
{
    struct Case {
        const char* name;
        LoopbackHttpServer::Route answer;
    };
    // A fragment for the server to repeat. The result is never valid JSON, so the message has to
    // be checked as well as the kind: an answer that cannot be parsed has the same kind of error
    // but says "could not be read".
    const QByteArray words = R"({"word":"more","start":0,"end":1},)";
    const std::vector<Case> cases{
        {"chunked without end", {.body = words, .chunked = true, .repeatUntil = -1}},
        {"2 GB ended by closing", {.body = words, .announceLength = false, .repeatUntil = 2'000'000'000}},
    };
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.answerNext(c.answer);
        // VmHWM is the highest resident memory the process has reached. It only ever rises, so it
        // has to be reset first, or an earlier peak would hide the growth caused by this run.
        ASSERT_TRUE(PeakMemory::reset());
        const qint64 baseline = PeakMemory::kibibytes("VmHWM:");
        const Outcome run = finish(deepgram.engine(VoiceLanguage::en, withKey()).transcribe({0.1f}));
        const qint64 growth = PeakMemory::kibibytes("VmHWM:") - baseline;
        EXPECT_EQ(run.failure().kind(), Errors::Case::internalEngineError);
        EXPECT_TRUE(run.failure().userMessage().contains(QStringLiteral("too large")))
            << run.failure().userMessage().toStdString();
        // The answer held up to the 64 MB cap, and little besides.
        EXPECT_LT(growth, 128 * 1024) << "peak resident memory grew by " << growth << " KiB";
    }
}

// The idle limit cannot end an answer that trickles in for ever. A deadline for the whole request
// does: a fixed allowance plus the time the upload needs at the slowest accepted rate.
TEST_F(CloudEnginesTest, ARequestEndsAtItsDeadlineHoweverSteadilyDataMoves)
{
    using namespace std::chrono_literals;
    const CloudServiceSettings::TimeLimits limits{.idle = 1s, .headWait = 1s, .allowance = 2s, .slowestRate = 1000};
    CloudServiceSettings::setTimeLimits(limits);
    // One byte every 50 ms never stalls, and would take 50 s.
    m_server.answerNext({.body = deepgramAnswer + QByteArray(1000 - deepgramAnswer.size(), ' '),
        .dripBytes = 1,
        .dripInterval = 50ms});
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);
    // Two samples make 4 bytes after the 44-byte header, which gives the 48 bytes named in the
    // message; at 1000 bytes a second they add 0.048 s to the allowance of 2 s.
    const Outcome run = finish(deepgram.engine(VoiceLanguage::en, withKey()).transcribe({0.1f, 0.2f}));
    const Errors error = run.failure();
    EXPECT_EQ(error.kind(), Errors::Case::apiRequestFailed);
    EXPECT_EQ(error.statusCode(), 0);
    // The limit named is the one for this upload: 2 s and 48 bytes at
    // 1000 bytes a second.
    EXPECT_TRUE(error.userMessage().contains(QStringLiteral("did not end within 2.048 s")))
        << error.userMessage().toStdString();
    EXPECT_TRUE(error.userMessage().contains(QStringLiteral("an upload of 48 bytes")))
        << error.userMessage().toStdString();

    // Each service gets room for its upload at the slowest rate, and the
    // slower services more besides.
    for (const Service service : allServices) {
        // The short limits set above are still in force, so this also needs the defaults to be
        // reported without regard to them.
        const CloudServiceSettings::TimeLimits own = CloudServiceSettings::defaultTimeLimits(service);
        EXPECT_GE(own.headWait, 10min);
        // Strictly greater: a deadline for 2 GB has to leave something beyond the head wait and
        // the transfer at the slowest rate.
        EXPECT_GT(own.deadline(2'000'000'000), own.headWait + std::chrono::seconds(2'000'000'000 / own.slowestRate));
    }
    // With no bytes to send, only the fixed part of the two deadlines is compared.
    EXPECT_GT(CloudServiceSettings::defaultTimeLimits(Service::gemini).deadline(0),
        CloudServiceSettings::defaultTimeLimits(Service::deepgram).deadline(0));
}

TEST_F(CloudEnginesTest, IdleTimeIsCountedApartWhileSendingAndWhileTheServiceWorks)
{
    using namespace std::chrono_literals;
    // The delay of 3 s used below lies between the two limits. It is too long for the idle limit
    // but well within the head wait, so the result shows which of them applies while the service
    // works.
    CloudServiceSettings::setTimeLimits(CloudServiceSettings::TimeLimits{.idle = 1s, .headWait = 10s});
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);

    // A service that works on the audio for longer than the idle time-out
    // before it answers.
    m_server.answerNext({.body = deepgramAnswer, .delay = 3s});
    const Outcome slow = finish(deepgram.engine(VoiceLanguage::en, withKey()).transcribe({0.1f}));
    EXPECT_EQ(slow.error, nullptr);
    EXPECT_EQ(slow.segments().value(0).text(), "Hello, world");

    // An upload that stops moving fails after the idle time-out, and says
    // so.
    m_server.holdBodiesAfter(64 * 1024);
    // 64 MiB is far more than the 64 KiB that the server accepts, so the upload cannot finish
    // unnoticed in the buffers between them and really does stall.
    const Outcome stalled = finish(deepgram.engine(VoiceLanguage::en, withKey())
                                       .transcribeFile(sparseFile(QStringLiteral("long.wav"), 64 * 1024 * 1024)));
    // Lets the server read again before the checks, so that it is not left holding the connection.
    m_server.releaseBodies();
    EXPECT_EQ(stalled.failure().statusCode(), 0);
    EXPECT_TRUE(stalled.failure().userMessage().contains(QStringLiteral("nothing moved for 1 s while the audio was sent")))
        << stalled.failure().userMessage().toStdString();
}

// Follows a key through its whole life: refused when it cannot be used, trimmed before it is sent,
// and removed from any text that could show it.
TEST_F(CloudEnginesTest, KeysAreCheckedTrimmedAndNeverRepeated)
{
    const AnyVoiceModel deepgram = DeepgramAPIVoiceModel(Deepgram::nova3);
    // Missing, empty or unusable: fails at once, nothing sent, no event.
    for (const Config& config :
        {Config{}, withKey(QString()), withKey(QStringLiteral("KE\rY")), withKey(QStringLiteral("KE Y"))}) {
        // The last two keys have a line end or a space in the middle, which trimming cannot
        // remove, so they count as missing.
        const Outcome run = finish(deepgram.engine(VoiceLanguage::en, config).transcribe({0.1f}));
        // Not even the first progress event is sent. This sets a key problem apart from a refused
        // file, which fails after progress 0.
        EXPECT_TRUE(run.events.empty());
        EXPECT_EQ(run.failure().kind(), Errors::Case::apiKeyMissing);
        EXPECT_TRUE(run.failure().userMessage().contains(QStringLiteral("Deepgram")));
    }
    EXPECT_EQ(m_server.requestCount(), 0);

    // A key pasted with its line end goes trimmed.
    EXPECT_EQ(finish(deepgram.engine(VoiceLanguage::en, withKey(QStringLiteral(" KEY\n"))).transcribe({0.1f})).error,
        nullptr);
    EXPECT_EQ(m_server.requests().last().header("Authorization"), "Token KEY");

    // A service echoing the key, whole and in part.
    const QString key = QStringLiteral("dg_5f1c9a7e3b2d4c6a8e0f");
    // The answer also repeats just the first ten characters of the key, so replacing the whole key
    // would not be enough: the engine has to find pieces of it too.
    m_server.answerNext({.status = 401,
        .reason = "Unauthorized",
        .body = "Invalid key " + key.toUtf8() + " (starts " + key.left(10).toUtf8() + ")"});
    // Has to exist before the run, since the log line is written while the run fails.
    TestSupport::LogCapture log("Sonari.DeepgramAPI");
    const Outcome run = finish(deepgram.engine(VoiceLanguage::en, withKey(key)).transcribe({0.1f}));
    const Errors error = run.failure();
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.message(), "Invalid key [key] (starts [key])");
    EXPECT_FALSE(holdsKeyPiece(error.userMessage(), key));
    EXPECT_FALSE(holdsKeyPiece(error.message(), key));
    // Without a captured line, the loop below would check nothing and still pass.
    ASSERT_FALSE(log.messages().isEmpty());
    for (const QString& line : log.messages())
        EXPECT_FALSE(holdsKeyPiece(line, key)) << line.toStdString();
}

// A key that is not there and a key that could not be read have the same kind of error, and only
// the text tells them apart. The user should not be told to enter a key that is already stored.
TEST_F(CloudEnginesTest, AKeyThatCouldNotBeReadIsReportedWithTheKeyringsReasonNotAsMissing)
{
    const QString reason = QStringLiteral("The system's key store could not be used (Cannot unlock the collection).");
    const struct {
        AnyVoiceModel model;
        QString service;
    } engines[] = {
        {DeepgramAPIVoiceModel(Deepgram::nova3), QStringLiteral("Deepgram")},
        {ElevenLabsAPIVoiceModel(ElevenLabs::scribeV1), QStringLiteral("ElevenLabs")},
        {GroqAPIVoiceModel(Groq::whisperLargeV3), QStringLiteral("Groq")},
        {OpenAIAPIVoiceModel(OpenAI::whisper1), QStringLiteral("OpenAI")},
        {GeminiAPIVoiceModel(CloudServices::Gemini::Variant::flash2_5), QStringLiteral("Gemini")},
    };
    for (const auto& engine : engines) {
        SCOPED_TRACE(engine.service.toStdString());
        // The configuration has the reason but no key, so the run has to fail before any event,
        // just as with a missing key.
        const Outcome unreadable = finish(
            engine.model.engine(VoiceLanguage::en, Config({Config::ApiKeyUnreadable{reason}})).transcribe({0.1f}));
        EXPECT_TRUE(unreadable.events.empty());
        EXPECT_EQ(unreadable.failure().kind(), Errors::Case::apiKeyMissing);
        EXPECT_EQ(unreadable.failure().userMessage(),
            QStringLiteral("The API key for %1 could not be read from the keyring: %2").arg(engine.service, reason));

        // Nothing stored, and nothing wrong with the keyring: the key is
        // missing, and the user is told to enter it.
        const Outcome missing = finish(engine.model.engine(VoiceLanguage::en, Config{}).transcribe({0.1f}));
        // Only the beginning is compared, because more text for the user may follow it.
        EXPECT_TRUE(
            missing.failure().userMessage().startsWith(QStringLiteral("No API key is set for %1.").arg(engine.service)))
            << missing.failure().userMessage().toStdString();
    }
    // Neither round may have sent anything for any of the five services.
    EXPECT_EQ(m_server.requestCount(), 0);

    // A key that was read is used, whatever else the configuration says.
    EXPECT_EQ(finish(AnyVoiceModel(DeepgramAPIVoiceModel(Deepgram::nova3))
                         .engine(VoiceLanguage::en, withKey(QStringLiteral("KEY"), {Config::ApiKeyUnreadable{reason}}))
                         .transcribe({0.1f}))
                  .error,
        nullptr);
}

// A file name ends up inside a quoted header value. Quotes, line ends and backslashes therefore
// have to be percent-encoded, or a name could close the value and begin a part of its own.
TEST_F(CloudEnginesTest, FileNamesCannotAddFormFields)
{
    const AnyVoiceModel groq = GroqAPIVoiceModel(Groq::whisperLargeV3Turbo);
    // The second name would add a field called "model" if it were sent as it is. Encoded, its
    // quotes become %22 and its line ends %0D%0A, and the whole remains a single file name.
    const std::vector<std::pair<QString, QByteArray>> names{
        {QStringLiteral("a\".wav"), "a%22.wav"},
        {QStringLiteral("b\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nx.wav"),
            "b%0D%0AContent-Disposition: form-data; name=%22model%22%0D%0A%0D%0Ax.wav"},
        {QStringLiteral("c\\\".wav"), "c%5C%22.wav"},
    };
    for (const auto& [name, sent] : names) {
        ASSERT_EQ(finish(groq.engine(VoiceLanguage::auto_, withKey()).transcribeFile(file(name, "x"))).error, nullptr);
        const LoopbackHttpServer::Capture& request = m_server.requests().last();
        const QByteArray boundary = boundaryOf(request);
        // Comparing the whole body also rules out an extra part anywhere in it, which a search for
        // the name alone would miss.
        EXPECT_EQ(request.body,
            form(boundary, sent, "audio/wav", "x",
                {{"model", "whisper-large-v3-turbo"}, {"response_format", "verbose_json"},
                    {"timestamp_granularities[]", "word"}, {"temperature", "0"}}));
    }
}

// Sends a file much larger than the memory it may use, first as a raw body and then inside a form.
// The server's hash shows that each byte arrived in order.
TEST_F(CloudEnginesTest, LargeFilesStreamWholeWithinBoundedMemory)
{
    constexpr qint64 size = 200 * 1000 * 1000;
    const QString path = m_folder.filePath(QStringLiteral("big.wav"));
    // Returns the hash of what was written, or nothing if writing failed. The content is noise, so
    // lost or swapped blocks change the hash.
    const QByteArray fileSha = writeNoise(path, size);
    ASSERT_FALSE(fileSha.isEmpty());

    // Reset only after the file has been written, so that writing it does not count towards the
    // peak.
    ASSERT_TRUE(PeakMemory::reset());
    const qint64 baseline = PeakMemory::kibibytes("VmHWM:");
    ASSERT_GT(baseline, 0);
    const Outcome deepgram = finish(AnyVoiceModel(DeepgramAPIVoiceModel(Deepgram::nova3))
                                        .engine(VoiceLanguage::en, withKey())
                                        .transcribeFile(path));
    ASSERT_EQ(deepgram.error, nullptr);
    const qint64 growth = PeakMemory::kibibytes("VmHWM:") - baseline;
    // 32 MiB is allowed for a file of 200 MB, so an engine that loaded it whole would go far
    // beyond that.
    EXPECT_LT(growth, 32 * 1024) << "peak resident memory grew by " << growth << " KiB";
    EXPECT_EQ(m_server.requests().last().bodyLength, size);
    EXPECT_EQ(m_server.requests().last().bodySha256, fileSha);

    const Outcome elevenLabs = finish(AnyVoiceModel(ElevenLabsAPIVoiceModel(ElevenLabs::scribeV1))
                                          .engine(VoiceLanguage::auto_, withKey())
                                          .transcribeFile(path));
    ASSERT_EQ(elevenLabs.error, nullptr);
    const LoopbackHttpServer::Capture& request = m_server.requests().last();
    const QByteArray boundary = boundaryOf(request);
    const QByteArray whole
        = form(boundary, "big.wav", "audio/wav", "@", {{"model_id", "scribe_v1"}, {"timestamps_granularity", "word"}});
    const qsizetype at = whole.indexOf('@');
    QCryptographicHash bodyHash(QCryptographicHash::Sha256);
    // Hashes the expected body in the order it is sent: the text before the file, the file itself,
    // then the rest.
    bodyHash.addData(whole.left(at));
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    ASSERT_TRUE(bodyHash.addData(&in));
    bodyHash.addData(whole.mid(at + 1));
    // One less because the "@" was counted as part of the form but is not sent.
    EXPECT_EQ(request.bodyLength, size + whole.size() - 1);
    EXPECT_EQ(request.bodySha256, bodyHash.result().toHex());
    // The closing delimiter is the boundary and six more characters: two dashes in front, two
    // behind, and the line end.
    EXPECT_EQ(request.bodyTail.right(boundary.size() + 6), "--" + boundary + "--\r\n");
}

// A plain test without the fixture, since the fixture would replace the default addresses that are
// checked here.
TEST(CloudServiceSettings, AddressesHaveDefaultsAndEnginesKeepTheirs)
{
    EXPECT_EQ(CloudServiceSettings::baseAddressKey(Service::elevenLabs), "models.elevenlabs.baseURL");
    EXPECT_EQ(CloudServiceSettings::baseAddress(Service::groq), QUrl(QStringLiteral("https://api.groq.com")));
    // Builds an engine without a key. That works because the key is only looked at when a run
    // starts, and nothing is transcribed here.
    const auto engineOf = [] {
        auto engine = AnyVoiceModel(GroqAPIVoiceModel(Groq::whisperLargeV3)).engine(VoiceLanguage::en, Config{});
        // The static cast does no check of its own. It relies on the Groq model building a
        // CloudEngine.
        return std::static_pointer_cast<VoiceEngines::CloudEngine>(engine.engine());
    };
    const auto before = engineOf();
    EXPECT_NE(before, engineOf()) << "every call makes a new engine";
    CloudServiceSettings::setBaseAddress(Service::groq, QUrl(QStringLiteral("http://localhost:8080/proxy")));
    // A new engine takes the changed address, path included.
    EXPECT_EQ(engineOf()->baseAddress(), QUrl(QStringLiteral("http://localhost:8080/proxy")));
    // The earlier engine took its address when it was made, so a change of settings does not
    // redirect an engine already in use.
    EXPECT_EQ(before->baseAddress(), QUrl(QStringLiteral("https://api.groq.com")));
    // Puts the default back by hand, as there is no fixture here to do it.
    CloudServiceSettings::setBaseAddress(Service::groq, {});
    EXPECT_EQ(engineOf()->baseAddress(), QUrl(QStringLiteral("https://api.groq.com")));
}

} // namespace
