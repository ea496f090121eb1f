#include "Sonari/VoiceEngines/CloudEngines.h"

#include "Sonari/VoiceEngines/Errors.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace Sonari::VoiceEngines {

namespace {

Q_LOGGING_CATEGORY(lcCloud, "Sonari.CloudEngine")

} // namespace

CloudEngine::CloudEngine(
    AnyVoiceModel model, VoiceLanguage language, QString serviceName, std::int64_t uploadLimit, Options options)
    : m_model(std::move(model))
    , m_language(language)
    , m_serviceName(std::move(serviceName))
    , m_uploadLimit(options.maxFileSize.value_or(uploadLimit))
    , m_options(std::move(options))
{
}

Core::Channel<Event> CloudEngine::transcribe(std::vector<float>)
{
    Core::Channel<Event> events;
    events.fail(Errors::internalEngineError(QStringLiteral("%1 takes audio files, not samples.").arg(m_serviceName)));
    return events;
}

Core::Channel<Event> CloudEngine::transcribeFile(const QString& audioFile)
{
    // The checks are quick and touch no network, so they run here; the
    // stream still reports their outcome.
    Core::Channel<Event> events;
    if (m_options.apiKey.isEmpty()) {
        qCWarning(lcCloud).noquote() << m_serviceName << "transcription without a key";
        events.fail(Errors::apiKeyMissing(m_serviceName));
        return events;
    }
    const QFileInfo file(audioFile);
    if (!file.isFile()) {
        events.fail(
            Errors::internalEngineError(QStringLiteral("The audio file “%1” cannot be read.").arg(file.fileName())));
        return events;
    }
    if (file.size() > m_uploadLimit) {
        qCWarning(lcCloud).noquote() << m_serviceName << "refused a file of" << file.size() << "bytes";
        events.fail(Errors::fileSizeTooLarge(file.size(), m_uploadLimit));
        return events;
    }
    events.fail(Errors::internalEngineError(
        QStringLiteral("Transcription through %1 is not available in this version of Orvanta. Choose a local "
                       "model.")
            .arg(m_serviceName)));
    return events;
}

DeepgramAPI::DeepgramAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : CloudEngine(
        std::move(model), language, QStringLiteral("Deepgram"), uploadLimitBytes, KeyAndStrategy(config).options)
{
}

ElevenLabsAPI::ElevenLabsAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : CloudEngine(
        std::move(model), language, QStringLiteral("ElevenLabs"), uploadLimitBytes, KeyAndStrategy(config).options)
{
}

GeminiAPI::GeminiAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : CloudEngine(std::move(model), language, QStringLiteral("Gemini"), uploadLimitBytes, KeyOnly(config).options)
{
}

GroqAPI::GroqAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : CloudEngine(
        std::move(model), language, QStringLiteral("Groq"), uploadLimitBytes, KeyStrategyAndMaxFileSize(config).options)
{
}

OpenAIAPI::OpenAIAPI(AnyVoiceModel model, VoiceLanguage language, const Config& config)
    : CloudEngine(
        std::move(model), language, QStringLiteral("OpenAI"), uploadLimitBytes, KeyAndStrategy(config).options)
{
}

} // namespace Sonari::VoiceEngines
