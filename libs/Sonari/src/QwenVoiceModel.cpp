#include "Sonari/QwenVoiceModel.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/QwenDownloader.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Qwen.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"

#include <QLoggingCategory>

namespace Sonari {

namespace {

Q_LOGGING_CATEGORY(lcQwenModel, "Sonari.QwenVoiceModel")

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
    const QString name = repoId(variant).replace(u'/', u'_');
    try {
        return Brelin::ModelStorage::path(name);
    } catch (const Brelin::ModelStorage::Error& error) {
        // A folder that cannot exist: the model reads as not downloaded and
        // nothing can be written there.
        qCWarning(lcQwenModel).noquote() << "No models folder for" << name << error.userMessage();
        return QStringLiteral("/dev/null/") + name;
    }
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

bool QwenVoiceModel::isDownloaded() const
{
    return QwenDownloader::downloaded(m_variant);
}

Brelin::AnyDownloader QwenVoiceModel::downloader() const
{
    return Brelin::AnyDownloader(QwenDownloader(m_variant));
}

VoiceEngines::AnyEngine QwenVoiceModel::engine(VoiceLanguage language, const VoiceEngines::Config& config) const
{
    return VoiceEngines::AnyEngine(VoiceEngines::Qwen::make(AnyVoiceModel(*this), language, config));
}

void QwenVoiceModel::remove() const
{
    QwenDownloader::remove(m_variant);
}

} // namespace Sonari
