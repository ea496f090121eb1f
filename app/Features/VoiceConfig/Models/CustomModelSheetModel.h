#pragma once

#include "Sonari/VoiceLanguage.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QMimeData;

namespace VoiceConfig {

class Settings;

// The state of the sheet that imports a whisper model file of the user's:
// the chosen ".bin" file, the name (derived from the file name unless one
// was typed), the language, the message under the form, and the import
// itself, which runs in the catalogue. Main thread only.
class CustomModelSheetModel : public QObject {
    Q_OBJECT

public:
    explicit CustomModelSheetModel(Settings& settings, QObject* parent = nullptr);

    // "ggml-large-v3-turbo.bin" gives "Large V3 Turbo".
    static QString derivedName(const QString& path);
    // The languages offered after "Multi-language": every one but "Auto"
    // and "Various".
    static QList<Sonari::VoiceLanguage> languages();

    const std::optional<QString>& selectedFile() const { return m_selectedFile; }
    const QString& modelName() const { return m_modelName; }
    void setModelName(const QString& name);
    Sonari::VoiceLanguage selectedLanguage() const { return m_language; }
    void setSelectedLanguage(Sonari::VoiceLanguage language);
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    bool isImporting() const { return m_importing; }
    bool canImport() const;

    // The first path of the open panel's answer; nothing for none.
    void handleFileSelection(const QStringList& paths);
    // The panel could not be shown or answered with an error.
    void handleFileSelectionError(const QString& message);
    // Takes the first local file of a `text/uri-list` drop when it ends in
    // ".bin" (any case); false when the drop holds no address at all.
    bool handleDrop(const QMimeData& data);
    // "Remove": forgets the file and the name.
    void clearFile();
    void importModel();

Q_SIGNALS:
    void changed();
    // The import succeeded: the sheet closes.
    void imported();

private:
    Settings& m_settings;
    std::optional<QString> m_selectedFile;
    QString m_modelName;
    Sonari::VoiceLanguage m_language = Sonari::VoiceLanguage::various;
    std::optional<QString> m_errorMessage;
    bool m_importing = false;
};

} // namespace VoiceConfig
