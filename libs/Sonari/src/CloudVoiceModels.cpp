#include "Sonari/CloudVoiceModels.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/CloudEngines.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/NoOpDownloader.h"

namespace Sonari {

namespace CloudServices {

const Deepgram::Row Deepgram::variants[6] = {
    {Variant::nova3, "nova-3", "Deepgram Nova 3", "Latest flagship transcription model", true},
    {Variant::nova3General, "nova-3-general", "Deepgram Nova 3 General", "General-purpose transcription", true},
    {Variant::nova3Medical, "nova-3-medical", "Deepgram Nova 3 Medical", "Optimized for medical terminology", true},
    {Variant::nova2, "nova-2", "Deepgram Nova 2", "Stable and proven transcription", true},
    {Variant::nova2General, "nova-2-general", "Deepgram Nova 2 General", "General-purpose transcription", true},
    {Variant::nova2Meeting, "nova-2-meeting", "Deepgram Nova 2 Meeting", "Optimized for meeting transcription", true},
};

const ElevenLabs::Row ElevenLabs::variants[2] = {
    {Variant::scribeV1, "scribe_v1", "Scribe v1", "State-of-the-art transcription across 99 languages", true},
    {Variant::scribeV2, "scribe_v2", "Scribe v2", "New version of Scribe with improved accuracy and faster processing",
        true},
};

const Gemini::Row Gemini::variants[4] = {
    {Variant::flash2_5, "gemini-2.5-flash", "Gemini 2.5 Flash", "Best price-performance cloud transcription", false},
    {Variant::flash2_5Lite, "gemini-2.5-flash-lite", "Gemini 2.5 Flash Lite",
        "Fastest and cheapest cloud transcription", false},
    {Variant::pro2_5, "gemini-2.5-pro", "Gemini 2.5 Pro", "Highest quality cloud transcription", false},
    {Variant::flash2_0, "gemini-2.0-flash", "Gemini 2.0 Flash", "Fast and efficient cloud transcription", false},
};

const Groq::Row Groq::variants[2] = {
    {Variant::whisperLargeV3, "whisper-large-v3", "Whisper Large V3",
        "Groq Whisper Large V3 - multilingual transcription and translation", true},
    {Variant::whisperLargeV3Turbo, "whisper-large-v3-turbo", "Whisper Large V3 Turbo",
        "Groq Whisper Large V3 Turbo - fast, cost-effective transcription", true},
};

const OpenAI::Row OpenAI::variants[3] = {
    {Variant::whisper1, "whisper-1", "Whisper", "OpenAI Whisper model via cloud API", true},
    // Their answers carry no times: the text is spread over each piece.
    {Variant::gpt4oTranscribe, "gpt-4o-transcribe", "GPT-4o Transcribe",
        "Fast and accurate cloud transcription, no word times", false},
    {Variant::gpt4oMiniTranscribe, "gpt-4o-mini-transcribe", "GPT-4o Mini Transcribe",
        "Cost-effective cloud transcription, no word times", false},
};

} // namespace CloudServices

namespace {

template <typename Service> struct EngineOf;
template <> struct EngineOf<CloudServices::Deepgram> {
    using type = VoiceEngines::DeepgramAPI;
};
template <> struct EngineOf<CloudServices::ElevenLabs> {
    using type = VoiceEngines::ElevenLabsAPI;
};
template <> struct EngineOf<CloudServices::Gemini> {
    using type = VoiceEngines::GeminiAPI;
};
template <> struct EngineOf<CloudServices::Groq> {
    using type = VoiceEngines::GroqAPI;
};
template <> struct EngineOf<CloudServices::OpenAI> {
    using type = VoiceEngines::OpenAIAPI;
};

} // namespace

template <typename Service> Brelin::AnyDownloader CloudVoiceModel<Service>::downloader() const
{
    return Brelin::AnyDownloader(Brelin::NoOpDownloader());
}

template <typename Service>
VoiceEngines::AnyEngine CloudVoiceModel<Service>::engine(
    VoiceLanguage language, const VoiceEngines::Config& config) const
{
    using Engine = typename EngineOf<Service>::type;
    return VoiceEngines::AnyEngine(std::make_shared<Engine>(*this, language, config));
}

template class CloudVoiceModel<CloudServices::Deepgram>;
template class CloudVoiceModel<CloudServices::ElevenLabs>;
template class CloudVoiceModel<CloudServices::Gemini>;
template class CloudVoiceModel<CloudServices::Groq>;
template class CloudVoiceModel<CloudServices::OpenAI>;

QString serviceKeyAccount(VoiceProvider provider)
{
    switch (provider.value()) {
    case VoiceProvider::openAICloud:
        return QLatin1StringView(CloudServices::OpenAI::keyAccount);
    case VoiceProvider::google:
        return QLatin1StringView(CloudServices::Gemini::keyAccount);
    case VoiceProvider::groq:
        return QLatin1StringView(CloudServices::Groq::keyAccount);
    case VoiceProvider::elevenLabs:
        return QLatin1StringView(CloudServices::ElevenLabs::keyAccount);
    case VoiceProvider::deepgram:
        return QLatin1StringView(CloudServices::Deepgram::keyAccount);
    default:
        return {};
    }
}

} // namespace Sonari
