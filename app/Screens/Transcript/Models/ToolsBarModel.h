#pragma once

#include "Screens/Transcript/Models/ToolsBar.h"
#include "Screens/Transcript/Models/ToolsMenus.h"

#include "Models/TrascribeJob/TranscribeJob.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class Settings;
class QTimer;

namespace TranscriptView {

// The transcript tools bar's state and actions for one job, without its
// widgets: what the controls show (from the job's status, model and
// language), the toggles of the sidebars and the reading view, the model
// and language choices, and the copy. Refresh and cancel are the screen's
// work; the bar only asks for them. Main thread.
class ToolsBarModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showsCopied READ showsCopied NOTIFY showsCopiedChanged)

public:
    using Stage = Model::TranscribeStatus::Stage;

    // What copying needs from the desktop.
    struct Services {
        // The text to copy; may throw.
        std::function<QString()> prepare;
        // Puts the text on the clipboard; answers whether it took it.
        std::function<bool(const QString&)> putOnClipboard;
        // Posts "Transcription copied"; returns at once.
        std::function<void(const QString& title, const QString& body)> notify;

        // The job's own preparation, the shared clipboard and the desktop's
        // notifications.
        static Services desktop(const Model::TranscribeJob& job, const ::Settings& settings);
    };

    ToolsBarModel(Model::TranscribeJobPtr job, ::Settings& settings, QObject* parent = nullptr);
    ToolsBarModel(Model::TranscribeJobPtr job, ::Settings& settings, Services services, QObject* parent = nullptr);
    ~ToolsBarModel() override;

    const Model::TranscribeJobPtr& job() const { return m_job; }
    ::Settings& settings() const { return m_settings; }

    ToolsBar::Face face() const;
    ToolsBar::LanguageForm languageForm() const;

    // ---- model menu ----

    // The job's model's name and provider, for the closed menu.
    QString modelName() const;
    QList<ToolsMenus::ModelSection> modelSections() const;
    // Gives the job `entry` and makes it the application's active model.
    // Choosing the job's own model again does nothing.
    void chooseModel(const VoiceConfig::ModelSettingsPtr& entry);
    // "Manage Models": the settings window is to show its Voice Models page.
    void manageModels();

    // ---- language menu ----

    QList<ToolsMenus::LanguageRow> languageRows() const;
    // Requested and detected become `language`, and so does the input
    // language of the settings. Nothing while the control is fixed on one
    // language, or for the language already requested.
    void chooseLanguage(Sonari::VoiceLanguage language);

    // ---- buttons ----

    void refresh();
    void cancel();
    // Each sidebar's toggle closes the other sidebar.
    void toggleSpeakers();
    void toggleProperties();
    void togglePresentation();

    // Copies the job's text. Only when the clipboard took a text does the
    // button read "Copied" for a second and, with notifications on, the
    // desktop hear of it; answers whether it did.
    bool copy();
    bool showsCopied() const { return m_showsCopied; }

Q_SIGNALS:
    // Something the bar draws changed: the status, the model, the language,
    // the flags, the segments.
    void changed();
    void showsCopiedChanged();
    // The screen's part: run the transcription again; stop the running work.
    void refreshRequested();
    void cancelRequested(Model::TranscribeStatus::Stage stage);

private:
    void followModel();
    void followLanguage();
    void setShowsCopied(bool value);

    Model::TranscribeJobPtr m_job;
    ::Settings& m_settings;
    Services m_services;
    QString m_seenModel;
    std::optional<Sonari::VoiceLanguage> m_seenLanguage;
    bool m_showsCopied = false;
    QPointer<Model::Language> m_language;
};

} // namespace TranscriptView
