#pragma once

#include "Sonari/VoiceModel.h"

#include <QString>

#include <optional>

namespace Sonari {

// The on-device Parakeet v3 model. Its speech package does not exist on
// Linux: the row stays in the catalogue, is never downloaded and its engine
// reports that it is not available here.
class ParakeetVoiceModel final : public VoiceModel {
public:
    enum class Version { v3 };
    static std::optional<Version> versionFromRawValue(QStringView rawValue);
    static QString rawValue(Version version);

    explicit ParakeetVoiceModel(Version version = Version::v3, bool isCancellable = false)
        : m_version(version)
        , m_isCancellable(isCancellable)
    {
    }

    Version version() const { return m_version; }

    QString id() const override { return QStringLiteral("parakeet-v3"); }
    VoiceProvider provider() const override { return VoiceProvider::parakeet; }
    QString name() const override { return QStringLiteral("Parakeet v3"); }
    QString description() const override
    {
        return QStringLiteral("Nvidia Parakeet model with advanced multilingual support");
    }
    QList<VoiceLanguage> supportedLanguages() const override;
    std::int64_t sizeInMB() const override { return 680; }
    bool isBundled() const override { return false; }
    bool isDownloadable() const override { return true; }
    bool isDownloaded() const override { return false; }
    bool isCancellable() const override { return m_isCancellable; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override;
    bool isCloudModel() const override { return false; }
    bool runsHere() const override { return false; }
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    void remove() const override { }

private:
    Version m_version;
    bool m_isCancellable;
};

} // namespace Sonari
