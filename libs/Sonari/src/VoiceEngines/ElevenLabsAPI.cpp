/*
 * Transcribes through ElevenLabs by posting a multipart form that holds the audio and the options
 * as separate parts. The base class checks the key and the file before calling `transcribeUpload`,
 * which groups the words of the answer into segments.
 */
#include "Sonari/VoiceEngines/CloudEngines.h"

#include "VoiceEngines/Cloud/MediaType.h"
#include "VoiceEngines/Cloud/Multipart.h"
#include "VoiceEngines/Cloud/Readers.h"
#include "VoiceEngines/Cloud/ServiceCall.h"
#include "VoiceEngines/Cloud/Upload.h"

#include <QLoggingCategory>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcElevenLabs, "Sonari.ElevenLabsAPI")

const QSet<QString>& elevenLabsExtensions()
{
    // Checked against the file's extension before upload and used again to choose the media type
    // of the file part.
    static const QSet<QString> extensions{QStringLiteral("flac"), QStringLiteral("mp3"), QStringLiteral("mp4"),
        QStringLiteral("mpeg"), QStringLiteral("mpga"), QStringLiteral("m4a"), QStringLiteral("ogg"),
        QStringLiteral("wav"), QStringLiteral("webm"), QStringLiteral("aac")};
    return extensions;
}

} // namespace

ElevenLabsAPI::ElevenLabsAPI(const ElevenLabsAPIVoiceModel& model, VoiceLanguage language, const Config& config)
    : CloudEngine(AnyVoiceModel(model), language, CloudServiceSettings::Service::elevenLabs,
        QStringLiteral("ElevenLabs"), uploadLimitBytes, KeyAndStrategy(config).options)
    , m_variant(model.variant())
{
}

QByteArray ElevenLabsAPI::mimeType(const QString& fileName)
{
    return Cloud::mediaType(fileName, elevenLabsExtensions());
}

const QSet<QString>& ElevenLabsAPI::supportedExtensions() const
{
    return elevenLabsExtensions();
}

const QLoggingCategory& ElevenLabsAPI::log() const
{
    return lcElevenLabs();
}

QList<Dorvel::Segment> ElevenLabsAPI::transcribeUpload(
    const Cloud::Upload& upload, const Cloud::ServiceCall& call) const
{
    Cloud::MultipartForm form;
    form.addFile("file", upload.fileName, mimeType(upload.fileName), upload.data);
    form.addField("model_id", ElevenLabsAPIVoiceModel::rawValue(m_variant));
    // Word times are needed because the segments are put together here from single words, by the
    // chosen strategy.
    form.addField("timestamps_granularity", QStringLiteral("word"));
    // For automatic or mixed languages the field is left out; no separate detection option is
    // sent.
    if (sendsLanguage())
        form.addField("language_code", serviceLanguageCode(language()));
    // The form supplies its own `Content-Type`, since that header must name the boundary between
    // the parts. The key travels in `xi-api-key`, without a prefix.
    const QByteArray answer = call.post(call.address(QStringLiteral("/v1/speech-to-text")),
        {
            {"xi-api-key", call.key().toUtf8()},
            {"Content-Type", form.contentType()},
        },
        form.finish());
    return Cloud::segmentsOf(Cloud::readElevenLabsWords(answer), options().segmentStrategy);
}

} // namespace Sonari::VoiceEngines
