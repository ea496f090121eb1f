#include "Sonari/VoiceModels.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace Sonari::VoiceModels {

namespace {

using V = GgmlVoiceModel::Variant;
using L = VoiceLanguage;

GgmlVoiceModel whisper(V variant, L language, const char* name, const char* description, std::int64_t size,
    const char* downloadFile, bool bundled = false)
{
    return GgmlVoiceModel(variant, language, QString::fromUtf8(name), QString::fromUtf8(description), size, bundled,
        QString::fromUtf8(downloadFile));
}

std::atomic<void (*)(const QString&)> fatalHandler{nullptr};

} // namespace

GgmlVoiceModel tinyBundled()
{
    return whisper(V::tiny, L::various, "Whisper (Tiny)", "Very fast with poor accuracy", 75, "ggml-tiny.bin", true);
}
GgmlVoiceModel baseMultilingual()
{
    return whisper(V::base, L::various, "Whisper (Base)", "Fast with decent accuracy", 150, "ggml-base.bin");
}
GgmlVoiceModel smallMultilingual()
{
    return whisper(V::small, L::various, "Whisper (Small)", "Normal speed with ok accuracy", 500, "ggml-small.bin");
}
GgmlVoiceModel largeV3Turbo()
{
    return whisper(V::largeV3_turbo, L::various, "Whisper (Large v3 Turbo)", "Slow with amazing accuracy", 1600,
        "ggml-large-v3-turbo.bin");
}
GgmlVoiceModel largeV3TurboQ8()
{
    return whisper(V::largeV3_q8_turbo, L::various, "Whisper (Large v3 Turbo Q8)",
        "Faster than Large V3 Turbo with similar accuracy", 870, "ggml-large-v3-turbo-q8_0.bin");
}
GgmlVoiceModel baseEnglish()
{
    return whisper(V::base, L::en, "Whisper (Base)", "Fast with decent accuracy", 150, "ggml-base.en.bin");
}
GgmlVoiceModel smallEnglish()
{
    return whisper(V::small, L::en, "Whisper (Small)", "Normal speed with ok accuracy", 500, "ggml-small.en.bin");
}
GgmlVoiceModel largeV35DistilledEnglish()
{
    return whisper(V::largeV35_distilled, L::en, "Whisper (Distil Large v3.5)",
        "Faster than Large V3 with similar accuracy", 1500, "ggml-distil-large-v3.5.en.bin");
}
GgmlVoiceModel largeV3TurboGerman()
{
    return whisper(V::largeV3_turbo, L::de, "Whisper (Large v3 Turbo) German", "Slow with amazing accuracy", 1500,
        "ggml-large-v3-turbo.de.bin");
}
GgmlVoiceModel largeV3TurboRussian()
{
    return whisper(V::largeV3_turbo, L::ru, "Whisper (Large v3 Turbo) Russian", "Slow with amazing accuracy", 1500,
        "ggml-large-v3-turbo.ru.bin");
}
GgmlVoiceModel largeV3TurboChinese()
{
    return whisper(V::largeV3_turbo, L::zh, "Whisper (Large v3 Turbo) Chinese", "Slow with amazing accuracy", 1500,
        "ggml-large-v3-turbo.zh.bin");
}
GgmlVoiceModel largeV3TurboHebrew()
{
    return whisper(V::largeV3_turbo, L::iw, "Whisper (Large v3 Turbo) Hebrew", "Slow with amazing accuracy", 3000,
        "ggml-large-v3-turbo.iw.bin");
}
GgmlVoiceModel largeV3French()
{
    return whisper(V::largeV3, L::fr, "Whisper (Large v3) French", "Very slow with amazing accuracy", 3000,
        "ggml-large-v3.fr.bin");
}
GgmlVoiceModel largeV2Norwegian()
{
    return whisper(V::largeV2, L::no, "Whisper (Large v2) Norwegian", "Very slow with great accuracy", 3000,
        "ggml-large-v2.no.bin");
}
GgmlVoiceModel mediumJapanese()
{
    return whisper(
        V::medium, L::ja, "Whisper (Medium) Japanese", "Slow with good accuracy", 1500, "ggml-medium.jp.bin");
}

ParakeetVoiceModel parakeetV3()
{
    return ParakeetVoiceModel(ParakeetVoiceModel::Version::v3, false);
}
AppleTranscriptionVoiceModel appleTranscription()
{
    return AppleTranscriptionVoiceModel(false);
}

OpenAIAPIVoiceModel openAIWhisper1()
{
    return OpenAIAPIVoiceModel(OpenAIAPIVoiceModel::Variant::whisper1);
}
OpenAIAPIVoiceModel openAIGPT4oTranscribe()
{
    return OpenAIAPIVoiceModel(OpenAIAPIVoiceModel::Variant::gpt4oTranscribe);
}
OpenAIAPIVoiceModel openAIGPT4oMiniTranscribe()
{
    return OpenAIAPIVoiceModel(OpenAIAPIVoiceModel::Variant::gpt4oMiniTranscribe);
}
GeminiAPIVoiceModel geminiFlash2_5()
{
    return GeminiAPIVoiceModel(GeminiAPIVoiceModel::Variant::flash2_5);
}
GeminiAPIVoiceModel geminiFlash2_5Lite()
{
    return GeminiAPIVoiceModel(GeminiAPIVoiceModel::Variant::flash2_5Lite);
}
GeminiAPIVoiceModel geminiPro2_5()
{
    return GeminiAPIVoiceModel(GeminiAPIVoiceModel::Variant::pro2_5);
}
GeminiAPIVoiceModel geminiFlash2()
{
    return GeminiAPIVoiceModel(GeminiAPIVoiceModel::Variant::flash2_0);
}
GroqAPIVoiceModel groqWhisperLargeV3()
{
    return GroqAPIVoiceModel(GroqAPIVoiceModel::Variant::whisperLargeV3);
}
GroqAPIVoiceModel groqWhisperLargeV3Turbo()
{
    return GroqAPIVoiceModel(GroqAPIVoiceModel::Variant::whisperLargeV3Turbo);
}
DeepgramAPIVoiceModel deepgramNova3()
{
    return DeepgramAPIVoiceModel(DeepgramAPIVoiceModel::Variant::nova3);
}
DeepgramAPIVoiceModel deepgramNova3General()
{
    return DeepgramAPIVoiceModel(DeepgramAPIVoiceModel::Variant::nova3General);
}
DeepgramAPIVoiceModel deepgramNova3Medical()
{
    return DeepgramAPIVoiceModel(DeepgramAPIVoiceModel::Variant::nova3Medical);
}
DeepgramAPIVoiceModel deepgramNova2()
{
    return DeepgramAPIVoiceModel(DeepgramAPIVoiceModel::Variant::nova2);
}
DeepgramAPIVoiceModel deepgramNova2General()
{
    return DeepgramAPIVoiceModel(DeepgramAPIVoiceModel::Variant::nova2General);
}
DeepgramAPIVoiceModel deepgramNova2Meeting()
{
    return DeepgramAPIVoiceModel(DeepgramAPIVoiceModel::Variant::nova2Meeting);
}
ElevenLabsAPIVoiceModel elevenLabsScribe1()
{
    return ElevenLabsAPIVoiceModel(ElevenLabsAPIVoiceModel::Variant::scribeV1);
}
ElevenLabsAPIVoiceModel elevenLabsScribe2()
{
    return ElevenLabsAPIVoiceModel(ElevenLabsAPIVoiceModel::Variant::scribeV2);
}
QwenVoiceModel qwen3ASR06B4bit()
{
    return QwenVoiceModel(QwenVoiceModel::Variant::asr06B_4bit);
}
QwenVoiceModel qwen3ASR06Bbf16()
{
    return QwenVoiceModel(QwenVoiceModel::Variant::asr06B_bf16);
}
QwenVoiceModel qwen3ASR17B4bit()
{
    return QwenVoiceModel(QwenVoiceModel::Variant::asr17B_4bit);
}

QList<AnyVoiceModel> all()
{
    const QList<AnyVoiceModel> rows{
        tinyBundled(),
        baseMultilingual(),
        smallMultilingual(),
        largeV3Turbo(),
        largeV3TurboQ8(),
        baseEnglish(),
        smallEnglish(),
        largeV35DistilledEnglish(),
        largeV3TurboGerman(),
        largeV3TurboRussian(),
        largeV3TurboChinese(),
        largeV3TurboHebrew(),
        largeV3French(),
        largeV2Norwegian(),
        mediumJapanese(),
        parakeetV3(),
        appleTranscription(),
        openAIWhisper1(),
        openAIGPT4oTranscribe(),
        openAIGPT4oMiniTranscribe(),
        geminiFlash2_5(),
        geminiFlash2_5Lite(),
        geminiPro2_5(),
        geminiFlash2(),
        groqWhisperLargeV3(),
        groqWhisperLargeV3Turbo(),
        deepgramNova3(),
        deepgramNova3Medical(),
        deepgramNova2(),
        deepgramNova2Meeting(),
        elevenLabsScribe1(),
        elevenLabsScribe2(),
        qwen3ASR06B4bit(),
        qwen3ASR06Bbf16(),
        qwen3ASR17B4bit(),
    };
    QList<AnyVoiceModel> offered;
    for (const AnyVoiceModel& row : rows) {
        if (row.isAvailable())
            offered.append(row);
    }
    return offered;
}

QList<AnyVoiceModel> available()
{
    QList<AnyVoiceModel> rows = all();
    rows.removeIf([](const AnyVoiceModel& row) { return row.isBundled(); });
    return rows;
}

QList<CustomGgmlVoiceModel> custom()
{
    return CustomModelStorage::loadAll();
}

AnyVoiceModel bundled()
{
    for (const AnyVoiceModel& row : all()) {
        if (row.isBundled())
            return row;
    }
    const QString message = QStringLiteral("Something is horribly wrong - unable to find bundled model");
    if (auto handler = fatalHandler.load())
        handler(message);
    std::fprintf(stderr, "Fatal error: %s\n", qPrintable(message));
    std::abort();
}

std::optional<AnyVoiceModel> find(const QString& id)
{
    for (const AnyVoiceModel& row : all()) {
        if (row.id() == id)
            return row;
    }
    return std::nullopt;
}

void setFatalHandler(void (*handler)(const QString& message))
{
    fatalHandler.store(handler);
}

} // namespace Sonari::VoiceModels
