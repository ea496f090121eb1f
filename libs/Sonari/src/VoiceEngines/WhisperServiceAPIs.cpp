#include "Sonari/VoiceEngines/CloudEngines.h"

#include "VoiceEngines/Cloud/MediaType.h"
#include "VoiceEngines/Cloud/Multipart.h"
#include "VoiceEngines/Cloud/Readers.h"
#include "VoiceEngines/Cloud/ServiceCall.h"
#include "VoiceEngines/Cloud/Upload.h"

#include <QLoggingCategory>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcGroq, "Sonari.GroqAPI")
Q_LOGGING_CATEGORY(lcOpenAI, "Sonari.OpenAIAPI")

const QSet<QString>& whisperServiceExtensions()
{
    static const QSet<QString> extensions{QStringLiteral("flac"), QStringLiteral("mp3"), QStringLiteral("mp4"),
        QStringLiteral("mpeg"), QStringLiteral("mpga"), QStringLiteral("m4a"), QStringLiteral("ogg"),
        QStringLiteral("wav"), QStringLiteral("webm")};
    return extensions;
}

} // namespace

QByteArray WhisperServiceAPI::mimeType(const QString& fileName)
{
    return Cloud::mediaType(fileName, whisperServiceExtensions());
}

const QSet<QString>& WhisperServiceAPI::supportedExtensions() const
{
    return whisperServiceExtensions();
}

QList<Dorvel::Segment> WhisperServiceAPI::sendForm(const Cloud::Upload& upload, const Cloud::ServiceCall& call,
    const QString& path, const QList<QPair<QByteArray, QString>>& fields) const
{
    Cloud::MultipartForm form;
    form.addFile("file", upload.fileName, mimeType(upload.fileName), upload.data);
    for (const auto& [name, value] : fields)
        form.addField(name, value);
    if (sendsLanguage())
        form.addField("language", serviceLanguageCode(language()));
    const QByteArray answer = call.post(call.address(path),
        {
            {"Authorization", "Bearer " + call.key().toUtf8()},
            {"Content-Type", form.contentType()},
        },
        form.finish());
    return Cloud::segmentsOf(Cloud::readTranscriptionJson(answer, upload.duration), options().segmentStrategy);
}

GroqAPI::GroqAPI(const GroqAPIVoiceModel& model, VoiceLanguage language, const Config& config)
    : WhisperServiceAPI(AnyVoiceModel(model), language, CloudServiceSettings::Service::groq, QStringLiteral("Groq"),
        uploadLimitBytes, KeyStrategyAndMaxFileSize(config).options)
    , m_variant(model.variant())
{
}

const QLoggingCategory& GroqAPI::log() const
{
    return lcGroq();
}

QList<Dorvel::Segment> GroqAPI::transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const
{
    return sendForm(upload, call, QStringLiteral("/openai/v1/audio/transcriptions"),
        {
            {"model", GroqAPIVoiceModel::rawValue(m_variant)},
            {"response_format", QStringLiteral("verbose_json")},
            {"timestamp_granularities[]", QStringLiteral("word")},
            {"temperature", QStringLiteral("0")},
        });
}

OpenAIAPI::OpenAIAPI(const OpenAIAPIVoiceModel& model, VoiceLanguage language, const Config& config)
    : WhisperServiceAPI(AnyVoiceModel(model), language, CloudServiceSettings::Service::openAI, QStringLiteral("OpenAI"),
        uploadLimitBytes, KeyAndStrategy(config).options)
    , m_variant(model.variant())
{
}

const QLoggingCategory& OpenAIAPI::log() const
{
    return lcOpenAI();
}

QList<Dorvel::Segment> OpenAIAPI::transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const
{
    const QString model = OpenAIAPIVoiceModel::rawValue(m_variant);
    QList<QPair<QByteArray, QString>> fields{{"model", model}};
    // Only whisper-1 gives word timings.
    if (m_variant == CloudServices::OpenAI::Variant::whisper1) {
        fields.append({"response_format", QStringLiteral("verbose_json")});
        fields.append({"timestamp_granularities[]", QStringLiteral("word")});
    } else {
        fields.append({"response_format", QStringLiteral("json")});
    }
    return sendForm(upload, call, QStringLiteral("/v1/audio/transcriptions"), fields);
}

} // namespace Sonari::VoiceEngines
