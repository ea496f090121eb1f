#pragma once

#include "Sonari/VoiceModel.h"

#include "Core/Error.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace Sonari {

// A whisper model file the user brought, copied into the models folder as
// "custom-<uuid>.bin" and listed in "custom-models.json". Run by the whisper
// engine like the catalogue's models.
class CustomGgmlVoiceModel final : public VoiceModel {
public:
    class ImportError : public Core::Error {
    public:
        enum class Case { duplicateModel, invalidModel, fileTooSmall };
        static ImportError duplicateModel(const QString& name);
        static ImportError invalidModel();
        static ImportError fileTooSmall();
        Case kind() const { return m_case; }

    private:
        ImportError(Case kind, const QString& message)
            : Core::Error(message)
            , m_case(kind)
        {
        }
        Case m_case;
    };

    // A record that cannot be read from "custom-models.json".
    class DecodingError : public Core::Error {
    public:
        using Core::Error::Error;
    };

    CustomGgmlVoiceModel(QString id, QString name, std::int64_t sizeInMB, QString filename, QString languageRawValue);

    // "custom-" and a lower-case UUID; the file name is that and ".bin".
    static bool isValidId(const QString& id);
    static bool isValidFilename(const QString& filename);

    // Copies `source` into the models folder under a new id, proves that the
    // whisper runtime can load the copy and returns the model. Does not list
    // it: the caller saves it with `CustomModelStorage::save` (and removes the
    // file when that fails). Blocks while the file is copied and loaded.
    static CustomGgmlVoiceModel importModel(const QString& source, const QString& name, VoiceLanguage language);

    // One record of "custom-models.json". Reading takes the older
    // "languageCode" when "languageRawValue" is absent; a record with a
    // missing key, a value of the wrong type or a file name other than
    // "custom-<uuid>.bin" throws `DecodingError`.
    static CustomGgmlVoiceModel decode(const QJsonObject& object);
    QJsonObject encode() const;

    const QString& filename() const { return m_filename; }
    const QString& languageRawValue() const { return m_languageRawValue; }

    QString id() const override { return m_id; }
    VoiceProvider provider() const override { return VoiceProvider::openAI; }
    QString name() const override { return m_name; }
    QString description() const override { return QStringLiteral("Custom GGML model"); }
    QList<VoiceLanguage> supportedLanguages() const override;
    std::int64_t sizeInMB() const override { return m_sizeInMB; }
    bool isBundled() const override { return false; }
    bool isDownloadable() const override { return false; }
    bool isDownloaded() const override;
    bool isCancellable() const override { return false; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override;
    bool isCloudModel() const override { return false; }
    Brelin::AnyDownloader downloader() const override;
    VoiceEngines::AnyEngine engine(VoiceLanguage language, const VoiceEngines::Config& config) const override;
    void remove() const override;

    friend bool operator==(const CustomGgmlVoiceModel& a, const CustomGgmlVoiceModel& b) { return a.m_id == b.m_id; }

private:
    QString m_id;
    QString m_name;
    std::int64_t m_sizeInMB;
    QString m_filename;
    QString m_languageRawValue;
};

// The list of imported models, kept as one JSON array in
// "custom-models.json" in the models folder. Every operation reads the file
// anew and writes the whole list back atomically. Changing operations are
// run one at a time by their caller (the settings page).
namespace CustomModelStorage {

// The stored models in file order; empty when the folder cannot be had, the
// file is missing, or it cannot be read (then logged).
QList<CustomGgmlVoiceModel> loadAll();

// Adds `model`, replacing every entry with its id; it goes to the end. An
// existing file that cannot be read is kept as "custom-models.json.backup"
// before it is replaced. Throws when the list cannot be written.
void save(const CustomGgmlVoiceModel& model);

// Deletes the model's file, then its entry. An id that is not listed
// changes nothing. Throws when the file cannot be deleted (nothing changes)
// or the list cannot be written.
void remove(const QString& id);

} // namespace CustomModelStorage

} // namespace Sonari
