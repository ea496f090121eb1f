/*
 * Transcribes through Deepgram by posting the audio itself as the request body, with the options
 * in the query string. The base class checks the key and the file and then calls
 * `transcribeUpload`, which returns the timed words of the answer grouped into segments.
 */
#include "Sonari/VoiceEngines/CloudEngines.h"

#include "VoiceEngines/Cloud/MediaType.h"
#include "VoiceEngines/Cloud/Readers.h"
#include "VoiceEngines/Cloud/ServiceCall.h"
#include "VoiceEngines/Cloud/Upload.h"

#include <QLoggingCategory>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcDeepgram, "Sonari.DeepgramAPI")

const QSet<QString>& deepgramExtensions()
{
    // Serves both as the list of accepted file types and as the set passed to `Cloud::mediaType`,
    // so the two cannot drift apart.
    static const QSet<QString> extensions{QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("flac"),
        QStringLiteral("ogg"), QStringLiteral("m4a"), QStringLiteral("mp4"), QStringLiteral("webm"),
        QStringLiteral("aac")};
    return extensions;
}

} // namespace

DeepgramAPI::DeepgramAPI(const DeepgramAPIVoiceModel& model, VoiceLanguage language, const Config& config)
    : CloudEngine(AnyVoiceModel(model), language, CloudServiceSettings::Service::deepgram, QStringLiteral("Deepgram"),
        uploadLimitBytes, KeyAndStrategy(config).options)
    , m_variant(model.variant())
{
}

QByteArray DeepgramAPI::mimeType(const QString& fileName)
{
    return Cloud::mediaType(fileName, deepgramExtensions());
}

const QSet<QString>& DeepgramAPI::supportedExtensions() const
{
    return deepgramExtensions();
}

const QLoggingCategory& DeepgramAPI::log() const
{
    return lcDeepgram();
}

QList<Dorvel::Segment> DeepgramAPI::transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const
{
    // `rawValue` gives the model name as the service spells it. Exactly one of `language` and
    // `detect_language` is added below.
    QList<QPair<QString, QString>> query{
        {QStringLiteral("model"), DeepgramAPIVoiceModel::rawValue(m_variant)},
        {QStringLiteral("punctuate"), QStringLiteral("true")},
        {QStringLiteral("smart_format"), QStringLiteral("true")},
    };
    // Without a language the service assumes English.
    if (sendsLanguage())
        query.append({QStringLiteral("language"), serviceLanguageCode(language())});
    else
        query.append({QStringLiteral("detect_language"), QStringLiteral("true")});

    // The body has no form around it, so `Content-Type` alone describes the audio. Recordings from
    // memory are named `audio.wav` and take their type from that name.
    const QByteArray answer = call.post(call.address(QStringLiteral("/v1/listen"), query),
        {
            {"Authorization", "Token " + call.key().toUtf8()},
            {"Content-Type", mimeType(upload.fileName)},
        },
        upload.data);
    const std::optional<QList<Dorvel::Token>> words = Cloud::readDeepgramWords(answer);
    // An answer without words gives an empty transcript, not an error: the run still reports its
    // segments and finishes.
    if (!words) {
        qCWarning(lcDeepgram) << "No transcription words in Deepgram response";
        return {};
    }
    return Cloud::segmentsOf(*words, options().segmentStrategy);
}

} // namespace Sonari::VoiceEngines
