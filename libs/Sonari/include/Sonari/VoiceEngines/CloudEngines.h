#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/CloudServiceSettings.h"
#include "Sonari/CloudVoiceModels.h"
#include "Sonari/VoiceEngines/Config.h"
#include "Sonari/VoiceEngines/Engine.h"

#include "Dorvel/SegmentsBuilder.h"

#include <QSet>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QLoggingCategory;

namespace Sonari::VoiceEngines {

namespace Cloud {
struct Upload;
class ServiceCall;
} // namespace Cloud

// An engine that sends the audio to a speech service over HTTP
// and reads the answer into segments. A run is:
//   - without a usable key: the stream fails at once with
//     `Errors::apiKeyUnreadable` when the key could not be read, else with
//     `Errors::apiKeyMissing`; nothing is sent;
//   - otherwise progress 0, then either progress 100 and one segments event
//     with the whole result (progress 100), or the failure of the stream.
// A file is checked before anything is sent (its extension, that it is a
// regular file, the service's upload limit) and streamed from disk; samples
// go as a 16 kHz 16-bit WAV file made as it is read. Cancelling the stream
// aborts the request; nothing follows. Failures are also written to the
// engine's log, never with the key.
//
// Each engine takes the service address and the time limits current when it
// is made (`CloudServiceSettings`).
class CloudEngine : public Engine {
public:
    struct Options {
        QString apiKey;
        // Why the key could not be read, when it could not.
        QString apiKeyUnreadable;
        std::optional<std::int64_t> maxFileSize;
        std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory> segmentStrategy;
    };

    // Takes the key and the segmentation strategy.
    class KeyAndStrategy final : public Config::SupportsApiKey, public Config::SupportsSegmentationStrategy {
    public:
        explicit KeyAndStrategy(const Config& config) { config.configure(*this); }
        Options options;
        void configureApiKey(const QString& apiKey) override { options.apiKey = apiKey; }
        void configureApiKeyUnreadable(const QString& reason) override { options.apiKeyUnreadable = reason; }
        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override
        {
            options.segmentStrategy = strategy;
        }
    };
    // Also takes the largest file to upload.
    class KeyStrategyAndMaxFileSize final : public Config::SupportsApiKey,
                                            public Config::SupportsSegmentationStrategy,
                                            public Config::SupportsMaxFileSize {
    public:
        explicit KeyStrategyAndMaxFileSize(const Config& config) { config.configure(*this); }
        Options options;
        void configureApiKey(const QString& apiKey) override { options.apiKey = apiKey; }
        void configureApiKeyUnreadable(const QString& reason) override { options.apiKeyUnreadable = reason; }
        void configureSegmentationStrategy(
            const std::shared_ptr<const Dorvel::SegmentsBuilder::SegmentationStrategyFactory>& strategy) override
        {
            options.segmentStrategy = strategy;
        }
        void configureMaxFileSize(std::int64_t value) override { options.maxFileSize = value; }
    };
    // Takes the key only.
    class KeyOnly final : public Config::SupportsApiKey {
    public:
        explicit KeyOnly(const Config& config) { config.configure(*this); }
        Options options;
        void configureApiKey(const QString& apiKey) override { options.apiKey = apiKey; }
        void configureApiKeyUnreadable(const QString& reason) override { options.apiKeyUnreadable = reason; }
    };

    CloudEngine(AnyVoiceModel model, VoiceLanguage language, CloudServiceSettings::Service service, QString serviceName,
        std::int64_t uploadLimit, Options options);

    const AnyVoiceModel& model() const { return m_model; }
    VoiceLanguage language() const { return m_language; }
    const QString& serviceName() const { return m_serviceName; }
    // The largest file this engine uploads, in bytes.
    std::int64_t uploadLimit() const { return m_uploadLimit; }
    const Options& options() const { return m_options; }
    const QUrl& baseAddress() const { return m_baseAddress; }

    Core::Channel<Event> transcribe(std::vector<float> samples) override;
    Core::Channel<Event> transcribeFile(const QString& audioFile) override;
    std::optional<std::int64_t> fileSizeLimit() const override { return m_uploadLimit; }

    // The language code the services take: ISO 639-1, so Hebrew is "he"
    // and Javanese "jv" (whisper's own codes are "iw" and "jw").
    static QString serviceLanguageCode(VoiceLanguage language);
    // Whether a run names its language (neither automatic nor various).
    bool sendsLanguage() const;

protected:
    // Lower-case extensions the service takes.
    virtual const QSet<QString>& supportedExtensions() const = 0;
    virtual const QLoggingCategory& log() const = 0;
    // Sends the upload and reads the answer into segments; throws `Errors`.
    virtual QList<Dorvel::Segment> transcribeUpload(
        const Cloud::Upload& upload, const Cloud::ServiceCall& call) const = 0;

private:
    void run(Core::Channel<Event> events, const std::function<Cloud::Upload()>& prepare) const;
    Cloud::Upload fileUpload(const QString& audioFile) const;

    AnyVoiceModel m_model;
    VoiceLanguage m_language;
    QString m_serviceName;
    std::int64_t m_uploadLimit;
    Options m_options;
    QUrl m_baseAddress;
    CloudServiceSettings::TimeLimits m_timeLimits;
};

class DeepgramAPI final : public CloudEngine {
public:
    static constexpr std::int64_t uploadLimitBytes = 2'147'483'648;
    DeepgramAPI(const DeepgramAPIVoiceModel& model, VoiceLanguage language, const Config& config);

    static QByteArray mimeType(const QString& fileName);

protected:
    const QSet<QString>& supportedExtensions() const override;
    const QLoggingCategory& log() const override;
    QList<Dorvel::Segment> transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const override;

private:
    CloudServices::Deepgram::Variant m_variant;
};

class ElevenLabsAPI final : public CloudEngine {
public:
    static constexpr std::int64_t uploadLimitBytes = 524'288'000;
    ElevenLabsAPI(const ElevenLabsAPIVoiceModel& model, VoiceLanguage language, const Config& config);

    static QByteArray mimeType(const QString& fileName);

protected:
    const QSet<QString>& supportedExtensions() const override;
    const QLoggingCategory& log() const override;
    QList<Dorvel::Segment> transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const override;

private:
    CloudServices::ElevenLabs::Variant m_variant;
};

// Gemini: the audio goes to the service's file store by a resumable upload
// (start, then one transfer to the address the start names), waits there
// while the service processes it, a model writes a transcript of it under a
// fixed prompt and JSON schema, and the stored audio is deleted again
// whatever the outcome. One segment per item of the transcript, timed by its
// "MM:SS" stamp.
class GeminiAPI final : public CloudEngine {
public:
    static constexpr std::int64_t uploadLimitBytes = 2'147'483'648;
    // The longest piece of a recording sent at once: the transcript of a
    // longer one may not fit in the model's answer.
    static constexpr double pieceLimitSeconds = 20 * 60;
    GeminiAPI(const GeminiAPIVoiceModel& model, VoiceLanguage language, const Config& config);

    std::optional<double> pieceDurationLimit() const override { return pieceLimitSeconds; }
    // The longest answer the model is asked for, in tokens: the most it can
    // give.
    static int maxOutputTokens(CloudServices::Gemini::Variant variant);

    // The media type the file store is told, by the name's extension.
    static QByteArray mimeType(const QString& fileName);
    // What the model is asked to do; it names the language unless that is
    // automatic or various.
    static QString buildPrompt(VoiceLanguage language);
    // "MM:SS" or "H:MM:SS" (minutes and seconds may pass 59, each part may
    // carry a sign) in milliseconds; 0 for a stamp that cannot be read, is
    // negative or does not fit in 64 bits.
    static std::int64_t parseMMSSToMillis(QStringView stamp);
    // The segments of a generateContent answer: one per item, from its stamp
    // to the next item's (never before its own), the last lasting 0.4 s a
    // word and at least 1 s. An answer without text gives none. Throws
    // `Cloud::UnreadableAnswer`, or `Errors` for an answer cut at the
    // model's output limit.
    static QList<Dorvel::Segment> parseResponse(const QByteArray& body);

protected:
    const QSet<QString>& supportedExtensions() const override;
    const QLoggingCategory& log() const override;
    QList<Dorvel::Segment> transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const override;

private:
    // Returns the stored file's address; sets `storedName` as soon as the
    // upload's answer names the file.
    QString uploadFile(const Cloud::Upload& upload, const QByteArray& mimeType, const Cloud::ServiceCall& call,
        std::optional<QString>& storedName) const;
    void waitWhileProcessing(const QString& name, const Cloud::ServiceCall& call) const;
    QList<Dorvel::Segment> generate(
        const QByteArray& mimeType, const QString& fileUri, const Cloud::ServiceCall& call) const;
    void deleteStored(const QString& name, const Cloud::ServiceCall& call) const;

    CloudServices::Gemini::Variant m_variant;
};

// The form and answer Groq and OpenAI share.
class WhisperServiceAPI : public CloudEngine {
public:
    // The media type Groq and OpenAI are told.
    static QByteArray mimeType(const QString& fileName);

protected:
    using CloudEngine::CloudEngine;
    const QSet<QString>& supportedExtensions() const override;
    // Sends the form with `fields` after the file part, reads the answer.
    QList<Dorvel::Segment> sendForm(const Cloud::Upload& upload, const Cloud::ServiceCall& call, const QString& path,
        const QList<QPair<QByteArray, QString>>& fields) const;
};

class GroqAPI final : public WhisperServiceAPI {
public:
    // Unless a `MaxFileSize` option gives another.
    static constexpr std::int64_t uploadLimitBytes = 26'214'400;
    GroqAPI(const GroqAPIVoiceModel& model, VoiceLanguage language, const Config& config);

protected:
    const QLoggingCategory& log() const override;
    QList<Dorvel::Segment> transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const override;

private:
    CloudServices::Groq::Variant m_variant;
};

class OpenAIAPI final : public WhisperServiceAPI {
public:
    // Fixed: a `MaxFileSize` option does not change it.
    static constexpr std::int64_t uploadLimitBytes = 26'214'400;
    OpenAIAPI(const OpenAIAPIVoiceModel& model, VoiceLanguage language, const Config& config);

protected:
    const QLoggingCategory& log() const override;
    QList<Dorvel::Segment> transcribeUpload(const Cloud::Upload& upload, const Cloud::ServiceCall& call) const override;

private:
    CloudServices::OpenAI::Variant m_variant;
};

} // namespace Sonari::VoiceEngines
