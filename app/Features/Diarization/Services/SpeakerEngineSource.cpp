#include "Features/Diarization/Services/SpeakerEngineSource.h"

#include "Talvo/SpeakerModels.h"

#include "Core/Error.h"

#include <mutex>

namespace Diarization {

namespace {

// The family's default model: the first entry that runs here. It counts as
// available when its files are there or can be fetched.
class DefaultSpeakerEngineSource final : public SpeakerEngineSource {
public:
    bool isAvailable() const override
    {
        const auto model = Talvo::SpeakerModels::defaultModel();
        return model && (model->isDownloaded() || model->isDownloadable());
    }
    Talvo::SpeakerEngines::AnyEngine engine() const override
    {
        const auto model = Talvo::SpeakerModels::defaultModel();
        if (!model)
            throw Core::Error(QStringLiteral("No speaker model can run on this system."));
        return model->engine();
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
