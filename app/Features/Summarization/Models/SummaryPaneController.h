#pragma once

#include "Features/Prompts/Models/Prompt.h"
#include "Models/Settings/Summarization/ModelConfiguration.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class Settings;

namespace Prompts {
class Registry;
class Storage;
}

namespace Model {
class TranscribeJob;
}

namespace Summarization {

class SummaryPaneModel;

// The prompt library a pane uses: the shared one unless a test gives its
// own.
struct PaneLibrary {
    Prompts::Registry* registry = nullptr;
    Prompts::Storage* storage = nullptr;
};

// The summary pane's decisions: which of its five states shows, when a run
// starts (every automatic start goes through the view model's permission),
// how Cancel and leaving treat a followed automatic summary, the prompts of
// the cloud and the adding of a prompt. The pane's widgets only show what it
// answers. Main thread.
class SummaryPaneController : public QObject {
    Q_OBJECT
public:
    enum class ContentState {
        noModel,
        failed,
        promptChoice,
        summary,
        empty,
    };

    using Library = PaneLibrary;

    // `model` must outlive the controller.
    SummaryPaneController(SummaryPaneModel& model, ::Settings& settings, std::shared_ptr<Model::TranscribeJob> job,
        Library library = {}, QObject* parent = nullptr);
    ~SummaryPaneController() override;

    ContentState contentState() const;

    // The pane came on screen: the view model's first state, then the
    // reactions to later changes (none for the values found now).
    void appear();
    // The pane leaves (or is deleted): its own run stops and clears the
    // job's flag; a followed automatic summary is only let go.
    void leave();

    // A chip of the cloud.
    void selectFromCloud(const Prompts::Prompt& prompt);
    // The panel stored `prompt` as the selected one; `changed` when it was
    // not selected before.
    void selectedInPanel(const Prompts::Prompt& prompt, bool changed);
    void startIfPermitted();
    // The panel's Cancel: the pane's own run, or the automatic summary it
    // follows.
    void cancel();
    void run();

    // The summarization prompts for the cloud; empty (and nothing changed)
    // when the store cannot be read.
    const QList<Prompts::Prompt>& cloudPrompts() const { return m_cloudPrompts; }
    void reloadPrompts();

    // Stores a new summarization prompt; on success it becomes the selected
    // one, the draft empties and a run starts when permitted. Answers the
    // store's message when it refused.
    std::optional<QString> addPrompt(
        const QString& title, const QString& body, const QString& icon, const QString& iconColor);

    // "Add Intelligence Model": the settings window's page for models.
    void chooseModelSettingsPage();

Q_SIGNALS:
    // Something the content state depends on may have changed.
    void contentStateInputsChanged();
    void cloudPromptsChanged();

private:
    void followSettings();
    void activeConfigurationMayHaveChanged();

    SummaryPaneModel& m_model;
    ::Settings& m_settings;
    std::shared_ptr<Model::TranscribeJob> m_job;
    Prompts::Registry& m_registry;
    Prompts::Storage& m_storage;
    QList<Prompts::Prompt> m_cloudPrompts;
    std::optional<ModelConfiguration> m_activeConfiguration;
    // What the reactions last saw: the settings announce every write, also
    // one that keeps the value.
    QString m_selectedPromptId;
    QString m_summaryLanguage;
    bool m_following = false;
    // A pane that never appeared has nothing to leave: a running automatic
    // summary of its job goes on.
    bool m_left = true;
};

} // namespace Summarization
