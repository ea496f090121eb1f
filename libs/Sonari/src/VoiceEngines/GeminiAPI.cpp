#include "Sonari/VoiceEngines/CloudEngines.h"

#include "Sonari/VoiceEngines/Errors.h"

#include <QLoggingCategory>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcGemini, "Sonari.GeminiAPI")

} // namespace

GeminiAPI::GeminiAPI(const GeminiAPIVoiceModel& model, VoiceLanguage language, const Config& config)
    : CloudEngine(AnyVoiceModel(model), language, CloudServiceSettings::Service::gemini, QStringLiteral("Gemini"),
        uploadLimitBytes, KeyOnly(config).options)
{
}

const QSet<QString>& GeminiAPI::supportedExtensions() const
{
    static const QSet<QString> extensions{QStringLiteral("wav"), QStringLiteral("mp3"), QStringLiteral("aiff"),
        QStringLiteral("aac"), QStringLiteral("m4a"), QStringLiteral("ogg"), QStringLiteral("flac")};
    return extensions;
}

const QLoggingCategory& GeminiAPI::log() const
{
    return lcGemini();
}

QList<Dorvel::Segment> GeminiAPI::transcribeUpload(const Cloud::Upload&, const Cloud::ServiceCall&) const
{
    throw Errors::internalEngineError(
        QStringLiteral("Transcription through Gemini is not available in this version of Orvanta. Choose another "
                       "model."));
}

} // namespace Sonari::VoiceEngines
