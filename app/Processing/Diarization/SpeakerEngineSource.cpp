#include "Processing/Diarization/SpeakerEngineSource.h"

#include "Talvo/SpeakerModels.h"

#include "Brelin/AnyDownloader.h"
#include "Core/Error.h"

#include <mutex>
#include <optional>
#include <thread>

namespace Diarization {

namespace {

// Runs the model's own downloader to its end, passing on each known
// fraction; its error, or `Core::CancelledError` once `stop` is raised, is
// thrown.
void fetch(const Talvo::AnySpeakerModel& model, const SpeakerEngineSource::DownloadProgress& progress,
    std::stop_token stop)
{
    auto downloader = std::make_shared<Brelin::AnyDownloader>(model.downloader());
    Core::Channel<Brelin::DownloadUpdate> updates;
    std::stop_callback cancel(stop, [updates]() mutable { updates.cancel(); });
    std::jthread transfer([downloader, updates]() mutable { downloader->start(updates); });
    if (progress)
        progress(0.0);
    while (const std::optional<Brelin::DownloadUpdate> update = updates.next()) {
        if (const std::optional<double> fraction = update->fraction(); fraction && progress)
            progress(*fraction);
    }
    transfer.join();
    if (stop.stop_requested())
        throw Core::CancelledError();
}

// The family's default model (the first entry that runs here and whose
// files in place were not refused this session), or a model given unless
// refused. It counts as available when its files are there or can be
// fetched.
class ModelSpeakerEngineSource final : public SpeakerEngineSource {
public:
    explicit ModelSpeakerEngineSource(std::optional<Talvo::AnySpeakerModel> given = std::nullopt)
        : m_given(std::move(given))
    {
    }
    bool isAvailable() const override
    {
        const auto model = this->model();
        return model && (model->isDownloaded() || model->isDownloadable());
    }
    bool hasModels() const override
    {
        const auto model = this->model();
        return model && model->isDownloaded();
    }
    QString modelFiles() const override
    {
        const auto model = this->model();
        return model ? model->modelFiles() : QString();
    }
    Talvo::SpeakerEngines::AnyEngine engine(const DownloadProgress& progress, std::stop_token stop) const override
    {
        const auto model = this->model();
        if (!model)
            throw Core::Error(QStringLiteral("No speaker model can run on this system."));
        // Fetched here rather than inside `engine()`, so that the transfer
        // reports its progress and stops with the transcription.
        if (!model->isDownloaded() && model->isDownloadable())
            fetch(*model, progress, stop);
        return model->engine();
    }

private:
    std::optional<Talvo::AnySpeakerModel> model() const
    {
        if (m_given)
            return m_given->refusal().isEmpty() ? m_given : std::nullopt;
        for (Talvo::AnySpeakerModel& model : Talvo::SpeakerModels::available())
            if (model.refusal().isEmpty())
                return std::move(model);
        return std::nullopt;
    }

    std::optional<Talvo::AnySpeakerModel> m_given;
};

std::mutex sharedLock;
std::unique_ptr<SpeakerEngineSource>& speakerEngineSourceSlot()
{
    static std::unique_ptr<SpeakerEngineSource> slot;
    return slot;
}

} // namespace

SpeakerEngineSource& SpeakerEngineSource::shared()
{
    std::lock_guard lock(sharedLock);
    auto& slot = speakerEngineSourceSlot();
    if (!slot)
        slot = std::make_unique<ModelSpeakerEngineSource>();
    return *slot;
}

std::unique_ptr<SpeakerEngineSource> SpeakerEngineSource::over(Talvo::AnySpeakerModel model)
{
    return std::make_unique<ModelSpeakerEngineSource>(std::move(model));
}

std::unique_ptr<SpeakerEngineSource> SpeakerEngineSource::replaceShared(
    std::unique_ptr<SpeakerEngineSource> replacement)
{
    std::lock_guard lock(sharedLock);
    auto previous = std::move(speakerEngineSourceSlot());
    speakerEngineSourceSlot() = std::move(replacement);
    return previous;
}

} // namespace Diarization
