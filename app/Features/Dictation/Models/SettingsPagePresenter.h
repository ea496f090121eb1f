#pragma once

#include "Features/Prompts/Models/Prompt.h"
#include "Models/Settings/Summarization/ModelConfiguration.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class Settings;

namespace Prompts {
class Registry;
class Storage;
} // namespace Prompts

namespace Dictation::Models {

// The Dictation settings page apart from its widgets: which rows it shows,
// the clean-up model menu (the default entry, then one section per provider
// in the providers' own order) and the prompt menu, their labels, and the
// check on each appearance that clears a chosen prompt or clean-up model
// that no longer exists. No dedicated clean-up model is a valid choice: the
// dictation then goes without clean-up. Main thread.
class SettingsPagePresenter : public QObject {
    Q_OBJECT
public:
    struct Entry {
        // None stands for the default model, or for no prompt.
        std::optional<QUuid> id;
        // Shown as plain text.
        QString title;
        bool checked = false;
    };
    struct Section {
        QString title;
        QList<Entry> entries;
    };

    // Over the shared registry and store.
    explicit SettingsPagePresenter(::Settings& settings, QObject* parent = nullptr);
    SettingsPagePresenter(::Settings& settings, Prompts::Registry& registry, Prompts::Storage& storage,
        QObject* parent = nullptr);

    // What the page shows below the enable row.
    bool isEnabled() const;
    // With none: "Add Intelligence Model" instead of the menu, and no prompt
    // row, dictionary or prompt list.
    bool hasConfigurations() const;
    bool showsPromptRow() const { return hasConfigurations() && !m_prompts.isEmpty(); }

    // The active configuration's name, or "None".
    QString activeModelName() const;
    // "Default Model (<active>)".
    QString defaultModelTitle() const;
    QString cleanupModelLabel() const;
    // The default entry on its own, then the providers' sections.
    QList<Section> cleanupModelSections() const;
    void chooseCleanupModel(const std::optional<QUuid>& id);
    // "Add Intelligence Model" and "Manage Models".
    void openIntelligenceModels();

    // The chosen prompt's title, or "Select Prompt".
    QString promptLabel() const;
    // "None", then the prompts.
    QList<Entry> promptEntries() const;
    void choosePrompt(const std::optional<QUuid>& id);
    const QList<Prompts::Prompt>& prompts() const { return m_prompts; }

    // Each time the page comes on screen: seeds and lists the dictation
    // prompts, then clears a chosen prompt or clean-up model that is gone.
    // A store that cannot be read lists nothing and clears no prompt.
    void appeared();
    // The prompt list on the page loaded these.
    void setPrompts(const QList<Prompts::Prompt>& prompts);

    // A configuration's name: its display name, else its model id.
    static QString nameOf(const Summarization::ModelConfiguration& configuration);

Q_SIGNALS:
    // Anything the page shows may have changed.
    void changed();

private:
    void follow();

    ::Settings& m_settings;
    Prompts::Registry& m_registry;
    Prompts::Storage& m_storage;
    QList<Prompts::Prompt> m_prompts;
    QList<QMetaObject::Connection> m_watches;
};

} // namespace Dictation::Models
