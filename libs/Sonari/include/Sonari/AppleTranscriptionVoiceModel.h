#pragma once

#include "Sonari/VoiceModel.h"

namespace Sonari {

// The system's own on-device recogniser. On Linux it is PocketSphinx with
// Debian's US-English model: available when that model is installed,
// English only, nothing to download or remove. The id stays what job records
// store.
class AppleTranscriptionVoiceModel final : public VoiceModel {
public:
    explicit AppleTranscriptionVoiceModel(bool isCancellable = false)
        : m_isCancellable(isCancellable)
    {
    }

    // Where the acoustic model, language model and dictionary are looked
    // for; Debian's package installs them here.
    static QString defaultModelDirectory();
    static void setModelDirectory(const QString& path);
    static QString modelDirectory();
    // The installed model holds everything the recogniser needs.
    static bool isInstalled();

    QString id() const override { return QStringLiteral("apple-transcription-multilingual"); }
    VoiceProvider provider() const override { return VoiceProvider::apple; }
    QString name() const override { return QStringLiteral("Offline Recognition (English)"); }
    QString description() const override
    {
        return QStringLiteral("Basic English recognition that runs on this computer, with nothing to download");
    }
    QList<VoiceLanguage> supportedLanguages() const override { return {VoiceLanguage::en}; }
    std::int64_t sizeInMB() const override { return 0; }
    bool isBundled() const override { return false; }
    bool isDownloadable() const override { return false; }
    bool isDownloaded() const override { return isInstalled(); }
    bool isAvailable() const override { return isInstalled(); }
    bool isCancellable() const override { return m_isCancellable; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override { return QUrl::fromLocalFile(modelDirectory()); }
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    void remove() const override { }

private:
    bool m_isCancellable;
};

} // namespace Sonari
