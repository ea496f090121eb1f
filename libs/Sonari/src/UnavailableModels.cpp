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

std::optional<ParakeetVoiceModel::Version> ParakeetVoiceModel::versionFromRawValue(QStringView rawValue)
{
    if (rawValue == u"v3")
        return Version::v3;
    return std::nullopt;
}

QString ParakeetVoiceModel::rawValue(Version)
{
    return QStringLiteral("v3");
}

QList<VoiceLanguage> ParakeetVoiceModel::supportedLanguages() const
{
    using L = VoiceLanguage;
    return {L::bg, L::hr, L::cs, L::da, L::nl, L::en, L::et, L::fi, L::fr, L::de, L::el, L::hu, L::it, L::lv, L::lt,
        L::mt, L::pl, L::pt, L::ro, L::sk, L::sl, L::es, L::sv, L::ru, L::uk};
}

QUrl ParakeetVoiceModel::localURL() const
{
    return QUrl::fromLocalFile(QDir(cacheFolder()).filePath(QStringLiteral("Sonari/parakeet-v3")));
}

Brelin::AnyDownloader ParakeetVoiceModel::downloader() const
{
    return Brelin::AnyDownloader(UnsupportedDownloader(name()));
}

VoiceEngines::AnyEngine ParakeetVoiceModel::engine(VoiceLanguage, const VoiceEngines::Config&) const
{
    VoiceEngines::Parakeet::make();
}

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

AnyEngine Parakeet::make()
{
    throw Errors::unsupportedOS(QStringLiteral("The Parakeet engine"));
}

AnyEngine Qwen::make()
{
    throw Errors::unsupportedOS(QStringLiteral("The Qwen engine"));
}

} // namespace VoiceEngines

} // namespace Sonari
