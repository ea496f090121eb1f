#include "Sonari/VoiceModel.h"

#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Config.h"

#include "Brelin/AnyDownloader.h"

#include <algorithm>

namespace Sonari {

bool VoiceModel::requiresFile() const
{
    switch (provider().value()) {
    case VoiceProvider::openAICloud:
    case VoiceProvider::google:
    case VoiceProvider::apple:
    case VoiceProvider::groq:
    case VoiceProvider::elevenLabs:
    case VoiceProvider::deepgram:
        return true;
    default:
        return false;
    }
}

bool VoiceModel::requiresSamples() const
{
    switch (provider().value()) {
    case VoiceProvider::openAI:
    case VoiceProvider::parakeet:
    case VoiceProvider::qwen:
        return true;
    default:
        return false;
    }
}

bool VoiceModel::isMultiLingual() const
{
    return supportedLanguages().contains(VoiceLanguage::various);
}

bool VoiceModel::isEnglishOnly() const
{
    const auto languages = supportedLanguages();
    return languages.size() == 1 && languages.front() == VoiceLanguage::en;
}

bool VoiceModel::isLanguageSpecific() const
{
    const auto languages = supportedLanguages();
    return languages.size() == 1 && languages.front() != VoiceLanguage::en
        && languages.front() != VoiceLanguage::various;
}

bool VoiceModel::isLanguageLimited() const
{
    const auto languages = supportedLanguages();
    return languages.size() >= 2 && !languages.contains(VoiceLanguage::various);
}

Brelin::AnyDownloader AnyVoiceModel::downloader() const
{
    return m_model->downloader();
}

VoiceEngines::AnyEngine AnyVoiceModel::engine(VoiceLanguage language, const VoiceEngines::Config& config) const
{
    return m_model->engine(language, config);
}

} // namespace Sonari
