#pragma once

#include "Sonari/VoiceModel.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace Sonari {

// A whisper model in the GGML file format, run by the whisper engine. Its
// file lies in the models folder under "<variant id>.<language code or
// "various">.bin", whatever it is called at the download address; the
// download address is the model repository's address (a setting, read when
// the downloader is made) followed by the model's download file name.
//
// The bundled model ships no weights here: its file is looked for among the
// installed data, then in the models folder, and it downloads like the
// others when absent.
class GgmlVoiceModel final : public VoiceModel {
public:
    enum class Variant {
        tiny,
        base,
        small,
        medium,
        medium_distilled,
        largeV2,
        largeV3,
        largeV3_turbo,
        largeV3_q8_turbo,
        largeV3_distilled,
        largeV35_distilled,
    };
    static QString variantId(Variant variant);

    GgmlVoiceModel(Variant variant, VoiceLanguage language, QString modelName, QString modelDescription,
        std::int64_t sizeInMB, bool isBundled, QString downloadFileName, bool isCancellable = true);

    Variant variant() const { return m_variant; }
    VoiceLanguage language() const { return m_language; }
    // The file name in the models folder.
    QString filename() const;
    // The file name at the repository.
    const QString& downloadFileName() const { return m_downloadFileName; }
    // The installed copy of a bundled model, when there is one.
    QString bundlePath() const;

    QString id() const override { return m_modelId; }
    VoiceProvider provider() const override { return VoiceProvider::openAI; }
    QString name() const override { return m_modelName; }
    QString description() const override { return m_modelDescription; }
    QList<VoiceLanguage> supportedLanguages() const override { return {m_language}; }
    std::int64_t sizeInMB() const override { return m_sizeInMB; }
    bool isBundled() const override { return m_isBundled; }
    bool isDownloadable() const override { return true; }
    bool isDownloaded() const override;
    bool isCancellable() const override { return m_isCancellable; }
    QUrl downloadURL() const override;
    QUrl localURL() const override;
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    // Removes the downloaded file; an installed copy is never touched.
    void remove() const override;

    friend bool operator==(const GgmlVoiceModel& a, const GgmlVoiceModel& b) { return a.m_modelId == b.m_modelId; }

    // Where installed model files are looked for (the application's data
    // folder); set once at start-up.
    static void setBundleDirectory(const QString& path);
    static QString bundleDirectory();

    // Why the whisper runtime cannot load the file at `path`; nothing when
    // it loads. Loads the whole model, so call it off the main thread.
    static std::optional<QString> loadFailure(const QString& path);
    // Throws `Core::Error` with what the user reads when the downloaded file
    // at `path` is not this model: its size far from the catalogue's, or a
    // file the runtime cannot load (a network login page, a cut file).
    void checkDownloadedFile(const QString& path) const;

    // The model repository's address, asked each time a downloader is made.
    static void setRepositoryAddress(std::function<QUrl()> address);
    static QUrl repositoryAddress();
    static QUrl defaultRepositoryAddress();

private:
    Variant m_variant;
    VoiceLanguage m_language;
    QString m_modelName;
    QString m_modelDescription;
    QString m_modelId;
    std::int64_t m_sizeInMB;
    bool m_isBundled;
    QString m_downloadFileName;
    bool m_isCancellable;
};

} // namespace Sonari
