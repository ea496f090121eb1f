#pragma once

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/AppleTranscriptionVoiceModel.h"
#include "Sonari/CloudVoiceModels.h"
#include "Sonari/CustomGgmlVoiceModel.h"
#include "Sonari/GgmlVoiceModel.h"
#include "Sonari/ParakeetVoiceModel.h"
#include "Sonari/QwenVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Config.h"

#include "Brelin/AnyDownloader.h"

#include <QList>

#include <optional>

namespace Sonari {

// The fixed catalogue of speech models the application offers. It is
// written in code; every call builds fresh values, and answers that look at
// the disk are worked out when asked. Safe from any thread.
namespace VoiceModels {

// Rows whose model is available on this system, in catalogue order: the
// fifteen whisper models, Parakeet, the offline recogniser (when
// installed), the fifteen listed cloud models, the three Qwen models.
QList<AnyVoiceModel> all();
// `all` without the bundled row.
QList<AnyVoiceModel> available();
// The user's imported models, in stored order.
QList<CustomGgmlVoiceModel> custom();
// The first bundled row of `all`: "tiny-ggml". Stops the process through
// the fatal path if the catalogue has none.
AnyVoiceModel bundled();
// The row of `all` with that id.
std::optional<AnyVoiceModel> find(const QString& id);

// Named entries.
GgmlVoiceModel tinyBundled();
GgmlVoiceModel baseMultilingual();
GgmlVoiceModel smallMultilingual();
GgmlVoiceModel largeV3Turbo();
GgmlVoiceModel largeV3TurboQ8();
GgmlVoiceModel baseEnglish();
GgmlVoiceModel smallEnglish();
GgmlVoiceModel largeV35DistilledEnglish();
GgmlVoiceModel largeV3TurboGerman();
GgmlVoiceModel largeV3TurboRussian();
GgmlVoiceModel largeV3TurboChinese();
GgmlVoiceModel largeV3TurboHebrew();
GgmlVoiceModel largeV3French();
GgmlVoiceModel largeV2Norwegian();
GgmlVoiceModel mediumJapanese();
ParakeetVoiceModel parakeetV3();
AppleTranscriptionVoiceModel appleTranscription();
OpenAIAPIVoiceModel openAIWhisper1();
OpenAIAPIVoiceModel openAIGPT4oTranscribe();
OpenAIAPIVoiceModel openAIGPT4oMiniTranscribe();
GeminiAPIVoiceModel geminiFlash2_5();
GeminiAPIVoiceModel geminiFlash2_5Lite();
GeminiAPIVoiceModel geminiPro2_5();
GeminiAPIVoiceModel geminiFlash2();
GroqAPIVoiceModel groqWhisperLargeV3();
GroqAPIVoiceModel groqWhisperLargeV3Turbo();
DeepgramAPIVoiceModel deepgramNova3();
DeepgramAPIVoiceModel deepgramNova3General();
DeepgramAPIVoiceModel deepgramNova3Medical();
DeepgramAPIVoiceModel deepgramNova2();
DeepgramAPIVoiceModel deepgramNova2General();
DeepgramAPIVoiceModel deepgramNova2Meeting();
ElevenLabsAPIVoiceModel elevenLabsScribe1();
ElevenLabsAPIVoiceModel elevenLabsScribe2();
QwenVoiceModel qwen3ASR06B4bit();
QwenVoiceModel qwen3ASR06Bbf16();
QwenVoiceModel qwen3ASR17B4bit();

// Called instead of returning when the catalogue has no bundled row; the
// application points it at its fatal path.
void setFatalHandler(void (*handler)(const QString& message));

} // namespace VoiceModels

} // namespace Sonari
