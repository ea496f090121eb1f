#pragma once

#include "Talvo/SpeakerEngines.h"
#include "Talvo/SpeakerModel.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace Diarization {

// Where a transcription run gets its speaker engine: the default speaker
// model of the speaker-model family (`SpeakerModels::defaultModel()`), or
// the next one that runs here once this system refused the files of those
// before it (`SpeakerModel::refusal()`). A run
// asks for speakers only when that model's files are there or can be
// fetched, so the speaker setting never turns every run into a failure on a
// system without them.
class SpeakerEngineSource {
public:
    virtual ~SpeakerEngineSource() = default;

    // The shared source over the default speaker model, made on first use.
    static SpeakerEngineSource& shared();
    // A source over `model` instead of the catalogue's default.
    static std::unique_ptr<SpeakerEngineSource> over(Talvo::AnySpeakerModel model);
    // Puts `replacement` in place of the shared source and hands back the
    // previous one. For tests.
    static std::unique_ptr<SpeakerEngineSource> replaceShared(std::unique_ptr<SpeakerEngineSource> replacement);

    // Whether `engine()` can give an engine on this system now.
    virtual bool isAvailable() const = 0;
    // Whether the model's files are all here, so `engine()` fetches nothing.
    virtual bool hasModels() const = 0;
    // The model's files and their folder, for the user to put them there.
    virtual QString modelFiles() const { return {}; }
    // The fraction of a download received so far, 0 when it starts.
    using DownloadProgress = std::function<void(double fraction)>;

    // A new engine of the default speaker model; throws `Core::Error` when it
    // cannot run. Fetches the model's files first when they are missing,
    // reporting to `progress` (on the calling thread); `stop` cancels that
    // download with `Core::CancelledError`. Blocks while the model loads:
    // worker thread.
    virtual Talvo::SpeakerEngines::AnyEngine engine(
        const DownloadProgress& progress = {}, std::stop_token stop = {}) const = 0;
};

} // namespace Diarization
