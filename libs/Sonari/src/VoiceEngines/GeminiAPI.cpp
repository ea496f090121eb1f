/*
 * Transcribes through Gemini in several requests: it uploads the audio, waits while the service
 * processes it, asks a model for a transcript and deletes the stored file. The stored name is
 * handed back as soon as it is known, so the deletion also happens when a later step fails or is
 * cancelled. The model answers with segments that carry only a start time, so the end times are
 * worked out here. Unlike engines that receive timed words, this one applies no segment strategy.
 */
#include "Sonari/VoiceEngines/CloudEngines.h"

#include "Sonari/VoiceEngines/Errors.h"
#include "VoiceEngines/Cloud/GeminiRecords.h"
#include "VoiceEngines/Cloud/Readers.h"
#include "VoiceEngines/Cloud/ServiceCall.h"
#include "VoiceEngines/Cloud/Upload.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcGemini, "Sonari.GeminiAPI")

using namespace std::chrono_literals;
namespace Records = Cloud::Gemini;

// The clean-up after a run waits no longer than this for each step.
constexpr auto deleteTimeout = 10s;
// Also the wait before the first status request, not just between requests.
constexpr auto processingPollInterval = 1s;

const QSet<QString>& geminiExtensions()
{
    // Used for the check before upload and by `mimeType`, which builds the media type from the
    // extension.
    static const QSet<QString> extensions{QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("aiff"),
        QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("flac")};
    return extensions;
}

// A base-10 signed 64-bit integer: an optional sign, then digits only.
std::optional<std::int64_t> readInteger(QStringView text)
{
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.mid(1);
    }
    // Catches an empty text as well as a sign with nothing after it.
    if (text.isEmpty())
        return std::nullopt;
    // Accumulated negatively, so the most negative value fits too.
    std::int64_t value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Both built-ins return true on overflow. “42” runs through 0, -4 and -42 and is negated
        // at the end; “-42” is returned as accumulated.
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c.unicode() - u'0', &value))
            return std::nullopt;
    }
    // 9223372036854775808 without a minus gets this far, but its positive value does not fit and
    // the negation would overflow.
    if (!negative && value == std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return negative ? value : -value;
}

// Only a name of this form goes into the address of the clean-up.
bool isStoredFileName(const QString& name)
{
    // `files/abc-123` matches. Further slashes, dots and question marks do not, so the name cannot
    // turn the request towards another path.
    static const QRegularExpression form(QStringLiteral("^files/[a-z0-9-]+$"));
    return form.match(name).hasMatch();
}

// Fills in the default port, so an address with `:443` and one without it compare as equal under
// https.
int portOf(const QUrl& address)
{
    return address.port(address.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

// The upload address the start answered, when it is on the service's own
// server (scheme, host and port of `base`).
std::optional<QUrl> uploadAddress(const QByteArray& header, const QUrl& base)
{
    if (header.isEmpty())
        return std::nullopt;
    // Strict parsing rejects a malformed address instead of repairing it. Comparing the scheme as
    // well keeps the audio from going over http when the base is https.
    const QUrl address(QString::fromUtf8(header), QUrl::StrictMode);
    if (!address.isValid() || address.isRelative() || address.scheme().compare(base.scheme(), Qt::CaseInsensitive) != 0
        || address.host().compare(base.host(), Qt::CaseInsensitive) != 0 || portOf(address) != portOf(base))
        return std::nullopt;
    return address;
}

// Shared by the upload and the polling, since either can learn that processing failed.
Errors processingFailed()
{
    return Errors::internalEngineError(QStringLiteral(
        "Gemini could not process the uploaded audio. Check that the recording plays, or choose another model."));
}

} // namespace

GeminiAPI::GeminiAPI(const GeminiAPIVoiceModel& model, VoiceLanguage language, const Config& config)
    : CloudEngine(AnyVoiceModel(model), language, CloudServiceSettings::Service::gemini, QStringLiteral("Gemini"),
        uploadLimitBytes, KeyOnly(config).options)
    , m_variant(model.variant())
{
}

// Looks at the last extension, ignoring case: `talk.MP3` gives `audio/mp3`. A name without a dot
// or with an unlisted extension gets the general binary type.
QByteArray GeminiAPI::mimeType(const QString& fileName)
{
    if (!fileName.contains(u'.'))
        return "application/octet-stream";
    const QString extension = fileName.section(u'.', -1).toLower();
    // Must come before the set, which also holds `m4a` and would give `audio/m4a`.
    if (extension == u"m4a")
        return "audio/aac";
    if (geminiExtensions().contains(extension))
        return "audio/" + extension.toLatin1();
    return "application/octet-stream";
}

// The format asked for here is the one `parseMMSSToMillis` reads, so the two must change together.
// The language becomes a third requirement only when a single one is known.
QString GeminiAPI::buildPrompt(VoiceLanguage language)
{
    QString prompt = QStringLiteral(
        "Generate a transcript of the speech in this audio.\n\nRequirements:\n1. Provide accurate timestamps for each "
        "segment (Format: MM:SS).\n2. Transcribe the speech accurately.");
    if (language != VoiceLanguage::auto_ && language != VoiceLanguage::various)
        prompt += QStringLiteral("\n3. The audio is in ") + language.rawValue() + u'.';
    return prompt;
}

// Reads “01:30” as 90,000 ms and “1:02:03” as 3,723,000 ms. Text that cannot be read, overflows or
// comes out negative gives 0, so one bad stamp does not discard the transcript.
std::int64_t GeminiAPI::parseMMSSToMillis(QStringView stamp)
{
    QList<QStringView> pieces;
    for (const QStringView piece : stamp.split(u':', Qt::SkipEmptyParts))
        pieces.append(piece);
    // Empty pieces are already gone, so “1::30” counts as two pieces, while “90” is one and gives
    // 0.
    if (pieces.size() != 2 && pieces.size() != 3)
        return 0;
    // Hours (when given), minutes and seconds, each 60 of the next.
    std::int64_t seconds = 0;
    // Each round multiplies the sum so far by 60: “1:02:03” goes through 1, 62 and 3723.
    for (const QStringView piece : pieces) {
        const std::optional<std::int64_t> value = readInteger(piece);
        if (!value || __builtin_mul_overflow(seconds, 60, &seconds)
            || __builtin_add_overflow(seconds, *value, &seconds))
            return 0;
    }
    std::int64_t millis = 0;
    if (__builtin_mul_overflow(seconds, 1000, &millis))
        return 0;
    return std::max<std::int64_t>(millis, 0);
}

// Sent with the request as the ceiling for the answer. A transcript that reaches it is reported as
// cut by `parseResponse`.
int GeminiAPI::maxOutputTokens(CloudServices::Gemini::Variant variant)
{
    return variant == CloudServices::Gemini::Variant::flash2_0 ? 8'192 : 65'536;
}

QList<Dorvel::Segment> GeminiAPI::parseResponse(const QByteArray& body)
{
    const Records::GeminiResponse response = Records::GeminiResponse::fromJson(body);
    // A cut transcript is not JSON any more; say why rather than that it
    // could not be read.
    if (response.wasCutAtOutputLimit()) {
        throw Errors::internalEngineError(
            QStringLiteral("Gemini's transcript reached the model's output limit and was cut off. Try again, or "
                           "choose another Gemini model."));
    }
    const std::optional<QString> text = response.firstText();
    // Like an answer without speech, this gives an empty transcript and not an error.
    if (!text) {
        qCWarning(lcGemini) << "No transcription text in Gemini response";
        return {};
    }
    // The text inside the answer is itself a JSON document, hence the second parse.
    const Records::TranscriptionResult result = Records::TranscriptionResult::fromJson(text->toUtf8());

    QList<Dorvel::Segment> segments;
    for (qsizetype i = 0; i < result.segments.size(); ++i) {
        const Records::TranscriptionResult::Segment& item = result.segments[i];
        const std::int64_t start = parseMMSSToMillis(item.timestamp);
        std::int64_t end = 0;
        // A segment ends where the next one starts: stamps “00:00” and “00:07” make the first end
        // at 7000 ms. The last has no successor, so its length is estimated.
        if (i + 1 < result.segments.size()) {
            end = parseMMSSToMillis(result.segments[i + 1].timestamp);
        } else {
            // 2.5 words a second, at least one second.
            const qsizetype words = item.content.split(u' ', Qt::SkipEmptyParts).size();
            // Five words give 2000 ms; two would give 800 and are raised to 1000.
            const std::int64_t duration = std::max<std::int64_t>(std::int64_t(words) * 400, 1000);
            if (__builtin_add_overflow(start, duration, &end))
                end = std::numeric_limits<std::int64_t>::max();
        }
        // A next stamp that is earlier, or unreadable and therefore 0, would put the end before
        // the start; the segment then gets zero length.
        segments.append(Dorvel::Segment(start, std::max(start, end), item.content));
    }
    return segments;
}

const QSet<QString>& GeminiAPI::supportedExtensions() const
{
    return geminiExtensions();
}

const QLoggingCategory& GeminiAPI::log() const
{
    return lcGemini();
}

QList<Dorvel::Segment> GeminiAPI::transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const
{
    const QByteArray type = mimeType(upload.fileName);
    // The user's audio is not left on the service, whatever happens after
    // the upload named it.
    std::optional<QString> storedName;
    QList<Dorvel::Segment> segments;
    try {
        const QString uri = uploadFile(upload, type, call, storedName);
        segments = generate(type, uri, call);
    } catch (...) {
        // The name is an output argument because `uploadFile` can throw after the file has been
        // stored. The rethrow passes on the original exception, so `run` still tells a cancel from
        // an error.
        if (storedName)
            deleteStored(*storedName, call);
        throw;
    }
    // A failed deletion is only logged and does not cost the user the finished transcript.
    if (storedName)
        deleteStored(*storedName, call);
    return segments;
}

// Works in two steps: a start request describes the file and is answered with an upload address,
// then the bytes go to that address. Returns the URI for the transcript request and sets
// `storedName` when the service gave a usable name.
QString GeminiAPI::uploadFile(const Cloud::Upload& upload, const QByteArray& mimeType, const Cloud::ServiceCall& call,
    std::optional<QString>& storedName) const
{
    // The size must be announced before any audio is sent. One second recorded at 16 kHz comes to
    // 44 + 32,000 = 32,044 bytes.
    qint64 size = 0;
    for (const Cloud::UploadBody::Piece& piece : upload.data)
        size += Cloud::UploadBody::sizeOf(piece);
    const QByteArray key = call.key().toUtf8();
    // `send` returns the whole answer, and the upload address is in a header, so the status is
    // checked here.
    const Brelin::HttpExchange::Answer start
        = call.send(QByteArrayLiteral("POST"), call.address(QStringLiteral("/upload/v1beta/files")),
            {
                {"x-goog-api-key", key},
                {"Content-Type", "application/json"},
                {"X-Goog-Upload-Protocol", "resumable"},
                {"X-Goog-Upload-Command", "start"},
                {"X-Goog-Upload-Header-Content-Length", QByteArray::number(size)},
                {"X-Goog-Upload-Header-Content-Type", mimeType},
            },
            {Records::FileMetadata{upload.fileName}.toJson()});
    if (start.status != 200)
        throw call.statusFailure(start);
    const std::optional<QUrl> target = uploadAddress(start.header("x-goog-upload-url"), baseAddress());
    if (!target) {
        qCWarning(lcGemini) << "Failed to get upload URL from Gemini File API";
        throw Errors::internalEngineError(
            QStringLiteral("Gemini named no upload address on its own server, so the audio was not sent. Try again "
                           "later."));
    }

    // The key stays with the service's own requests: the transfer carries
    // none.
    const Brelin::HttpExchange::Answer transfer = call.send(QByteArrayLiteral("POST"), *target,
        {
            {"X-Goog-Upload-Offset", "0"},
            {"X-Goog-Upload-Command", "upload, finalize"},
        },
        upload.data);
    if (transfer.status != 200) {
        const Errors failure = call.statusFailure(transfer);
        qCWarning(lcGemini).noquote() << QStringLiteral("File upload failed: ") + failure.message();
        throw failure;
    }
    const Records::FileUploadResponse answer = Records::FileUploadResponse::fromJson(transfer.body);
    // Stored before the checks that can throw, so that the clean-up can find the file even if the
    // URI is missing or processing failed.
    if (answer.file && answer.file->name && isStoredFileName(*answer.file->name))
        storedName = *answer.file->name;
    if (!answer.file || !answer.file->uri) {
        qCWarning(lcGemini) << "No file URI in upload response";
        throw Errors::internalEngineError(
            QStringLiteral("Gemini did not say where it stored the audio. Try again later."));
    }
    qCInfo(lcGemini).noquote() << QStringLiteral("File uploaded successfully: ") + call.redact(*answer.file->uri);
    // Polling needs the name. Any state other than these two, or none at all, goes straight on to
    // the transcript request.
    if (answer.file->state == u"PROCESSING" && storedName)
        waitWhileProcessing(*storedName, call);
    else if (answer.file->state == u"FAILED")
        throw processingFailed();
    return *answer.file->uri;
}

void GeminiAPI::waitWhileProcessing(const QString& name, const Cloud::ServiceCall& call) const
{
    // The service works on the audio as it would before answering a request.
    const auto deadline = std::chrono::steady_clock::now() + call.timeLimits().headWait;
    // The deadline is checked after an answer, so there is at least one status request, and the
    // total wait can exceed the limit by a pause and a request.
    for (;;) {
        call.pause(processingPollInterval);
        const Brelin::HttpExchange::Answer answer = call.send(QByteArrayLiteral("GET"),
            call.address(QStringLiteral("/v1beta/") + name), {{"x-goog-api-key", call.key().toUtf8()}}, {});
        if (answer.status != 200)
            throw call.statusFailure(answer);
        const std::optional<QString> state = Records::StoredFile::fromJson(answer.body).state;
        if (state == u"FAILED")
            throw processingFailed();
        // An absent state also differs from `PROCESSING` and so ends the wait as if the file were
        // ready.
        if (state != u"PROCESSING")
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            throw Errors::internalEngineError(
                QStringLiteral("Gemini was still processing the uploaded audio after %1 s. Try again later.")
                    .arg(std::chrono::duration_cast<std::chrono::seconds>(call.timeLimits().headWait).count()));
        }
    }
}

QList<Dorvel::Segment> GeminiAPI::generate(
    const QByteArray& mimeType, const QString& fileUri, const Cloud::ServiceCall& call) const
{
    // The audio is not sent again: the request names it by URI and media type, next to the prompt.
    // The type must be the one given at the upload.
    const QByteArray answer
        = call.post(call.address(QStringLiteral("/v1beta/models/") + GeminiAPIVoiceModel::rawValue(m_variant)
                        + QStringLiteral(":generateContent")),
            {
                {"Content-Type", "application/json"},
                {"x-goog-api-key", call.key().toUtf8()},
            },
            {Records::RequestBody::transcription(
                buildPrompt(language()), QString::fromLatin1(mimeType), fileUri, maxOutputTokens(m_variant))
                    .toJson()});
    return parseResponse(answer);
}

void GeminiAPI::deleteStored(const QString& name, const Cloud::ServiceCall& call) const
{
    // Also after a cancel, so no stop reaches it.
    const Cloud::ServiceCall cleanUp = call.unstoppable(deleteTimeout);
    QString failure;
    // Failures end in the log because this also runs inside the `catch` of `transcribeUpload`,
    // where an escaping exception would replace the original one.
    try {
        const Brelin::HttpExchange::Answer answer = cleanUp.send(QByteArrayLiteral("DELETE"),
            cleanUp.address(QStringLiteral("/v1beta/") + name), {{"x-goog-api-key", cleanUp.key().toUtf8()}}, {});
        // Integer division accepts the whole 2xx range, for example 200 and 204.
        if (answer.status / 100 == 2)
            return;
        failure = cleanUp.statusFailure(answer).userMessage();
    } catch (const Errors& error) {
        failure = error.userMessage();
    } catch (const std::exception& error) {
        failure = cleanUp.redact(QString::fromLocal8Bit(error.what()));
    } catch (const Cloud::Cancelled&) {
        failure = QStringLiteral("cancelled");
    }
    qCWarning(lcGemini).noquote()
        << QStringLiteral("Failed to delete the uploaded audio %1 from Gemini: %2").arg(name, failure);
}

} // namespace Sonari::VoiceEngines
