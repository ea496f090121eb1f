#include "Sonari/UnavailableModels.h"

#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceEngines/UnavailableEngines.h"

#include "Brelin/AnyDownloader.h"

#include <QDir>
#include <QStandardPaths>

namespace Sonari {

namespace {

// Fails at once: there is nothing this system could fetch for the model.
class UnsupportedDownloader final : public Brelin::Downloader {
public:
    explicit UnsupportedDownloader(QString name)
        : m_name(std::move(name))
    {
    }
    void start(Core::Channel<Brelin::DownloadUpdate> updates) override
    {
        updates.fail(VoiceEngines::Errors::unsupportedOS(m_name));
    }
    void cancel() override { }
    bool reportsProgress() const override { return false; }

private:
    QString m_name;
};

QString cacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
}

} // namespace

std::optional<QwenVoiceModel::Variant> QwenVoiceModel::variantFromRawValue(QStringView rawValue)
{
    for (const Variant variant : {Variant::asr06B_4bit, Variant::asr06B_bf16, Variant::asr17B_4bit}) {
        if (rawValue == QwenVoiceModel::rawValue(variant))
            return variant;
    }
    return std::nullopt;
}

QString QwenVoiceModel::rawValue(Variant variant)
{
    switch (variant) {
    case Variant::asr06B_4bit:
        return QStringLiteral("Qwen3-ASR-0.6B-4bit");
    case Variant::asr06B_bf16:
        return QStringLiteral("Qwen3-ASR-0.6B-bf16");
    case Variant::asr17B_4bit:
        return QStringLiteral("Qwen3-ASR-1.7B-4bit");
    }
    return {};
}

QString QwenVoiceModel::repoId(Variant variant)
{
    return QStringLiteral("mlx-community/") + rawValue(variant);
}

QString QwenVoiceModel::modelFolder(Variant variant)
{
    return QDir(cacheFolder())
        .filePath(QStringLiteral("huggingface/hub/mlx-audio/") + repoId(variant).replace(u'/', u'_'));
}

QString QwenVoiceModel::name() const
{
    switch (m_variant) {
    case Variant::asr06B_4bit:
        return QStringLiteral("Qwen3 ASR (0.6B 4-bit)");
    case Variant::asr06B_bf16:
        return QStringLiteral("Qwen3 ASR (0.6B)");
    case Variant::asr17B_4bit:
        return QStringLiteral("Qwen3 ASR (1.7B 4-bit)");
    }
    return {};
}

QString QwenVoiceModel::description() const
{
    switch (m_variant) {
    case Variant::asr06B_4bit:
        return QStringLiteral("Fast, compact. Best for Chinese, supports 50+ languages");
    case Variant::asr06B_bf16:
        return QStringLiteral("Best quality at 0.6B size. Best for Chinese, supports 50+ languages");
    case Variant::asr17B_4bit:
        return QStringLiteral(
            "Highest accuracy, competitive with Whisper Large. Best for Chinese, supports 50+ languages");
    }
    return {};
}

std::int64_t QwenVoiceModel::sizeInMB() const
{
    switch (m_variant) {
    case Variant::asr06B_4bit:
        return 400;
    case Variant::asr06B_bf16:
        return 1560;
    case Variant::asr17B_4bit:
        return 900;
    }
    return 0;
}

Brelin::AnyDownloader QwenVoiceModel::downloader() const
{
    return Brelin::AnyDownloader(UnsupportedDownloader(name()));
}

VoiceEngines::AnyEngine QwenVoiceModel::engine(VoiceLanguage, const VoiceEngines::Config&) const
{
    VoiceEngines::Qwen::make();
}

namespace VoiceEngines {

AnyEngine Qwen::make()
{
    throw Errors::unsupportedOS(QStringLiteral("The Qwen engine"));
}

} // namespace VoiceEngines

} // namespace Sonari
