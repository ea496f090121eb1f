#pragma once

#include "Sonari/VoiceLanguage.h"
#include "Sonari/VoiceProvider.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>

namespace Brelin {
class AnyDownloader;
}

namespace Sonari {

namespace VoiceEngines {
class AnyEngine;
class Config;
} // namespace VoiceEngines

// A speech model: what it is called, which languages it takes, whether its
// files are here, how they are fetched and removed, and the engine that runs
// it. Models are immutable values identified by `id` (the text a job record
// stores); everything that looks at the disk is worked out at each read.
class VoiceModel {
public:
    virtual ~VoiceModel() = default;

    virtual QString id() const = 0;
    virtual VoiceProvider provider() const = 0;
    virtual QString name() const = 0;
    virtual QString description() const = 0;
    virtual QList<VoiceLanguage> supportedLanguages() const = 0;
    virtual std::int64_t sizeInMB() const = 0;
    virtual bool isBundled() const = 0;
    virtual bool isDownloadable() const = 0;
    virtual bool isDownloaded() const = 0;
    virtual bool isAvailable() const { return true; }
    // Whether its engine can run on this system at all: a model whose engine
    // needs another platform's framework stays in the catalogue but cannot
    // be downloaded or used here.
    virtual bool runsHere() const { return true; }
    virtual bool isCancellable() const = 0;
    // Empty when the model is not fetched from an address.
    virtual QUrl downloadURL() const = 0;
    // Where the model's file or folder lies (a file address).
    virtual QUrl localURL() const = 0;
    // Not downloadable and not here: it runs somewhere else.
    virtual bool isCloudModel() const { return !isDownloadable() && !isDownloaded(); }
    virtual bool supportsSpeakers() const { return true; }

    // A new downloader on every call.
    virtual Brelin::AnyDownloader downloader() const = 0;
    // A new engine for `language`, ready for use. Blocks while the model
    // loads, so call it off the main thread. Throws `VoiceEngines::Errors`.
    virtual VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const = 0;
    // Removes the model's files; nothing when there are none. Throws when
    // removal fails.
    virtual void remove() const = 0;

    // Capabilities, computed from the properties above at every read.

    // Engines of these providers are handed a file.
    bool requiresFile() const;
    // Engines of these providers are handed 16 kHz mono samples.
    bool requiresSamples() const;
    bool isMultiLingual() const;
    bool isEnglishOnly() const;
    bool isLanguageSpecific() const;
    bool isLanguageLimited() const;
};

} // namespace Sonari
