#pragma once

#include "Sonari/ParakeetVoiceModel.h"
#include "Sonari/VoiceModel.h"

#include <QString>

#include <optional>

namespace Sonari {

// The on-device Qwen3-ASR models. Their speech package does not exist on
// Linux: the rows stay in the catalogue, are never downloaded and their
// engine reports that it is not available here.
class QwenVoiceModel final : public VoiceModel {
public:
    enum class Variant { asr06B_4bit, asr06B_bf16, asr17B_4bit };
    static std::optional<Variant> variantFromRawValue(QStringView rawValue);
    static QString rawValue(Variant variant);
    // "mlx-community/" and the raw value.
    static QString repoId(Variant variant);
    // Where the model hub's cache would keep the variant.
    static QString modelFolder(Variant variant);

    explicit QwenVoiceModel(Variant variant, bool isCancellable = false)
        : m_variant(variant)
        , m_isCancellable(isCancellable)
    {
    }

    Variant variant() const { return m_variant; }

    QString id() const override { return QStringLiteral("qwen-") + rawValue(m_variant); }
    VoiceProvider provider() const override { return VoiceProvider::qwen; }
    QString name() const override;
    QString description() const override;
    QList<VoiceLanguage> supportedLanguages() const override { return {VoiceLanguage::various}; }
    std::int64_t sizeInMB() const override;
    bool isBundled() const override { return false; }
    bool isDownloadable() const override { return true; }
    bool isDownloaded() const override { return false; }
    bool isCancellable() const override { return m_isCancellable; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override { return QUrl::fromLocalFile(modelFolder(m_variant)); }
    bool isCloudModel() const override { return false; }
    bool runsHere() const override { return false; }
    bool supportsSpeakers() const override { return false; }
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    void remove() const override { }

private:
    Variant m_variant;
    bool m_isCancellable;
};

} // namespace Sonari
