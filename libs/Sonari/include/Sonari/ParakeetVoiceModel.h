#pragma once

#include "Sonari/VoiceModel.h"

#include "Brelin/FileSetDownloader.h"

#include <QString>

#include <functional>
#include <optional>

namespace Sonari {

// The on-device Parakeet v3 model: NVIDIA's parakeet-tdt-0.6b-v3 in its
// public ONNX export, the int8 set (encoder, decoder-joint, vocabulary and
// configuration), fetched from its huggingface.co repository into a folder
// of its own in the models folder and run on our own inference.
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
    // Every file of the set is in the model's folder, as a completed
    // download listed it, with its size.
    bool isDownloaded() const override;
    bool isCancellable() const override { return m_isCancellable; }
    QUrl downloadURL() const override { return {}; }
    // The model's folder in the models folder.
    QUrl localURL() const override;
    bool isCloudModel() const override { return false; }
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    // Deletes the model's folder; throws when that fails.
    void remove() const override;

    // The folder's name in the models folder.
    static QString folderName();
    // The files of the set, with where each comes from.
    static QList<Brelin::FileSetDownloader::File> files();
    // The repository the files come from ("…/resolve/main/" on
    // huggingface.co); tests point it at a loopback server. Empty restores
    // the published one.
    static void setRepositoryAddress(std::function<QUrl()> address);
    static QUrl repositoryAddress();

private:
    Version m_version;
    bool m_isCancellable;
};

} // namespace Sonari
