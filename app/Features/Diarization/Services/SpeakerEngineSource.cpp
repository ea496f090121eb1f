#include "Features/Diarization/Services/SpeakerEngineSource.h"

#include "Talvo/Sortformer.h"

#include <mutex>

namespace Diarization {

namespace {

// The default model of the family; it runs only where its diarizer does.
class DefaultSpeakerEngineSource final : public SpeakerEngineSource {
public:
    bool isAvailable() const override
    {
        const auto model = Talvo::SpeakerModelValues::sortformerDefault();
        return model.runsHere() && model.isDownloaded();
    }
    Talvo::SpeakerEngines::AnyEngine engine() const override
    {
        return Talvo::SpeakerModelValues::sortformerDefault().engine();
    }
};

std::mutex sharedLock;
std::unique_ptr<SpeakerEngineSource>& sharedSlot()
{
    static std::unique_ptr<SpeakerEngineSource> slot;
    return slot;
}

} // namespace

SpeakerEngineSource& SpeakerEngineSource::shared()
{
    std::lock_guard lock(sharedLock);
    auto& slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<DefaultSpeakerEngineSource>();
    return *slot;
}

std::unique_ptr<SpeakerEngineSource> SpeakerEngineSource::replaceShared(
    std::unique_ptr<SpeakerEngineSource> replacement)
{
    std::lock_guard lock(sharedLock);
    auto previous = std::move(sharedSlot());
    sharedSlot() = std::move(replacement);
    return previous;
}

} // namespace Diarization
