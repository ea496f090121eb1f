#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

class Settings;

namespace Prompts {
class Registry;
class Storage;
} // namespace Prompts

namespace Summarization {

// The settings window's "Summarization" page without widgets: which boxes
// and rows show, the model menu by provider, the summary-prompt menu and
// what their choices store. Every setting is the summary settings'; the
// page keeps only the prompts it offers. Main thread.
class SettingsAdvancedPresenter : public QObject {
    Q_OBJECT
public:
    struct ModelEntry {
        QUuid id;
        // Plain text; the menu escapes it.
        QString text;
        bool checked = false;

        friend bool operator==(const ModelEntry&, const ModelEntry&) = default;
    };
    struct ModelGroup {
        // The provider's display name.
        QString title;
        QList<ModelEntry> entries;

        friend bool operator==(const ModelGroup&, const ModelGroup&) = default;
    };

    // The shared prompt library unless a test gives its own.
    SettingsAdvancedPresenter(::Settings& settings, Prompts::Registry* registry = nullptr,
        Prompts::Storage* storage = nullptr, QObject* parent = nullptr);

    Prompts::Registry& registry() const { return m_registry; }
    Prompts::Storage& storage() const { return m_storage; }

    // The show-prompt box: while the active model is set and configured.
    bool showsPromptBox() const;
    // "Add Intelligence Model" in place of the model menu.
    bool showsAddModelButton() const;
    // The automatic-summary box and the prompt list: while any model is
    // configured.
    bool showsAutomaticBox() const;
    // The divider and the summary-prompt row under the automatic switch.
    bool showsPromptRow() const;

    // "None", or the active configuration's shown name.
    QString modelLabel() const;
    // One group per provider that has configurations, in the providers'
    // order, each in list order.
    QList<ModelGroup> modelGroups() const;
    void chooseModel(const QUuid& id);
    // "Add Intelligence Model" and "Manage Models".
    void openIntelligenceModels();

    const QList<Prompts::Prompt>& availablePrompts() const { return m_prompts; }
    // What the prompt list reports after each of its loads.
    void setAvailablePrompts(const QList<Prompts::Prompt>& prompts);
    // The selected prompt's title, or "Select Prompt".
    QString promptLabel() const;
    bool isSelectedPrompt(const QUuid& id) const;
    void choosePrompt(const QUuid& id);

    // Seeds the summary prompts, reads them and makes sure the selected one
    // is among them. A store that cannot be read offers no prompts and
    // leaves the selection as it is.
    void loadSummarizationPrompts();

Q_SIGNALS:
    // Anything the page shows may differ.
    void changed();

private:
    ::Settings& m_settings;
    Prompts::Registry& m_registry;
    Prompts::Storage& m_storage;
    QList<Prompts::Prompt> m_prompts;
};

} // namespace Summarization
