#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QList>
#include <QObject>
#include <QUuid>

#include <optional>

class Settings;

namespace Prompts {
class Registry;
class Storage;
} // namespace Prompts

namespace Dictation::Models {

// The tray's "Dictation mode" menu apart from its widgets: which dictation
// prompt cleans dictations up, chosen among the library's dictation
// prompts, or none. Each load seeds the built-ins, lists the prompts and
// clears a choice that no longer names one of them; a load that cannot read
// the store lists nothing and clears nothing. Main thread.
class PromptMenuModel : public QObject {
    Q_OBJECT
public:
    // Over the shared registry and store.
    explicit PromptMenuModel(::Settings& settings, QObject* parent = nullptr);
    PromptMenuModel(::Settings& settings, Prompts::Registry& registry, Prompts::Storage& storage,
        QObject* parent = nullptr);

    void load();

    // As last loaded; empty until the first load.
    const QList<Prompts::Prompt>& prompts() const { return m_prompts; }
    // The entry that carries the check mark: none stands for "None".
    std::optional<QUuid> checkedPromptId() const;
    // Stores the choice at once; none stores "".
    void choose(const std::optional<QUuid>& id);
    // "Manage Prompts": the settings window's dictation page.
    void manage();

    // A prompt title as a menu item's text: an ampersand stays one.
    static QString menuText(const QString& title);

Q_SIGNALS:
    // The list or the choice changed.
    void changed();

private:
    void followDictationSettings();

    ::Settings& m_settings;
    Prompts::Registry& m_registry;
    Prompts::Storage& m_storage;
    QList<Prompts::Prompt> m_prompts;
    QMetaObject::Connection m_selectionWatch;
};

} // namespace Dictation::Models
