#pragma once

#include "Sonari/VoiceModel.h"

#include <QString>

#include <optional>

namespace Sonari {

// A model of a cloud speech service. It answers every question with fixed
// values (nothing to download, nothing on disk, nothing to remove); its one
// real operation is making the service's engine. The service key is not part
// of the model: the application puts it into the configuration.
//
// `Service` gives the service's variants and values (see the five below).
template <typename Service> class CloudVoiceModel final : public VoiceModel {
public:
    using Variant = typename Service::Variant;

    // Exact match against the service's model names.
    static std::optional<Variant> variantFromRawValue(QStringView rawValue)
    {
        for (const auto& row : Service::variants) {
            if (rawValue == QLatin1StringView(row.rawValue))
                return row.variant;
        }
        return std::nullopt;
    }
    static QString rawValue(Variant variant) { return QLatin1StringView(row(variant).rawValue); }

    explicit CloudVoiceModel(Variant variant, bool isCancellable = false)
        : m_variant(variant)
        , m_isCancellable(isCancellable)
    {
    }

    Variant variant() const { return m_variant; }

    QString id() const override { return QLatin1StringView(Service::idPrefix) + rawValue(m_variant); }
    VoiceProvider provider() const override { return Service::provider; }
    QString name() const override { return QString::fromUtf8(row(m_variant).name); }
    QString description() const override { return QString::fromUtf8(row(m_variant).description); }
    QList<VoiceLanguage> supportedLanguages() const override { return {VoiceLanguage::various}; }
    std::int64_t sizeInMB() const override { return 0; }
    bool isBundled() const override { return false; }
    bool isDownloadable() const override { return false; }
    bool isDownloaded() const override { return false; }
    bool isCancellable() const override { return m_isCancellable; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override { return QUrl::fromLocalFile(QStringLiteral("/dev/null")); }
    bool isCloudModel() const override { return true; }
    bool supportsSpeakers() const override { return row(m_variant).supportsSpeakers; }
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    void remove() const override { }

    friend bool operator==(const CloudVoiceModel& a, const CloudVoiceModel& b) { return a.id() == b.id(); }

private:
    static const typename Service::Row& row(Variant variant)
    {
        for (const auto& row : Service::variants) {
            if (row.variant == variant)
                return row;
        }
        return Service::variants[0];
    }

    Variant m_variant;
    bool m_isCancellable;
};

namespace CloudServices {

template <typename V> struct Row {
    V variant;
    const char* rawValue;
    const char* name;
    const char* description;
    bool supportsSpeakers;
};

struct Deepgram {
    enum class Variant { nova3, nova3General, nova3Medical, nova2, nova2General, nova2Meeting };
    using Row = CloudServices::Row<Variant>;
    static constexpr const char* idPrefix = "deepgram-api-";
    static constexpr VoiceProvider provider = VoiceProvider::deepgram;
    static constexpr const char* keyAccount = "models.deepgram.apiKey";
    static const Row variants[6];
};

struct ElevenLabs {
    enum class Variant { scribeV1, scribeV2 };
    using Row = CloudServices::Row<Variant>;
    static constexpr const char* idPrefix = "elevenlabs-api-";
    static constexpr VoiceProvider provider = VoiceProvider::elevenLabs;
    static constexpr const char* keyAccount = "models.elevenlabs.apiKey";
    static const Row variants[2];
};

struct Gemini {
    enum class Variant { flash2_5, flash2_5Lite, pro2_5, flash2_0 };
    using Row = CloudServices::Row<Variant>;
    static constexpr const char* idPrefix = "gemini-api-";
    static constexpr VoiceProvider provider = VoiceProvider::google;
    static constexpr const char* keyAccount = "models.gemini.apiKey";
    static const Row variants[4];
};

struct Groq {
    enum class Variant { whisperLargeV3, whisperLargeV3Turbo };
    using Row = CloudServices::Row<Variant>;
    static constexpr const char* idPrefix = "groq-api-";
    static constexpr VoiceProvider provider = VoiceProvider::groq;
    static constexpr const char* keyAccount = "models.groq.apiKey";
    static const Row variants[2];
};

struct OpenAI {
    enum class Variant { whisper1, gpt4oTranscribe, gpt4oMiniTranscribe };
    using Row = CloudServices::Row<Variant>;
    static constexpr const char* idPrefix = "openai-api-";
    static constexpr VoiceProvider provider = VoiceProvider::openAICloud;
    static constexpr const char* keyAccount = "models.openai.apiKey";
    static const Row variants[3];
};

} // namespace CloudServices

using DeepgramAPIVoiceModel = CloudVoiceModel<CloudServices::Deepgram>;
using ElevenLabsAPIVoiceModel = CloudVoiceModel<CloudServices::ElevenLabs>;
using GeminiAPIVoiceModel = CloudVoiceModel<CloudServices::Gemini>;
using GroqAPIVoiceModel = CloudVoiceModel<CloudServices::Groq>;
using OpenAIAPIVoiceModel = CloudVoiceModel<CloudServices::OpenAI>;

extern template class CloudVoiceModel<CloudServices::Deepgram>;
extern template class CloudVoiceModel<CloudServices::ElevenLabs>;
extern template class CloudVoiceModel<CloudServices::Gemini>;
extern template class CloudVoiceModel<CloudServices::Groq>;
extern template class CloudVoiceModel<CloudServices::OpenAI>;

// The key-store account that holds the key of a provider's service; empty
// for providers without one.
QString serviceKeyAccount(VoiceProvider provider);

} // namespace Sonari
