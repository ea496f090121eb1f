#pragma once

#include "Features/Prompts/Models/Prompt.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

class Settings;

namespace Prompts {

class Registry;
class Storage;

// The management list of one scope's prompts, apart from its widgets: the
// rows, the default-prompt repair after each load, and the user's changes,
// each followed by a reload from the store. A failed change leaves the list
// as last loaded and sets the error text the alert shows.
//
// Rows are the scope's prompts in display order without the general
// dictation prompt, which has no row; everything else (the empty test,
// "Delete All", the repair, `promptsLoaded`) works on the full list.
//
// Main thread, where the store and the registry live; each operation runs
// to its end before the next starts.
class ScopedListPresenter : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // The symbol name.
        IconRole,
        // The icon's QColor: blue for a colour that names none.
        IconColorRole,
        // Whether a divider follows the row: all rows but the last.
        HasDividerRole,
        // The whole `Prompt`.
        PromptRole,
    };

    ScopedListPresenter(
        Scope scope, Settings& settings, Registry& registry, Storage& storage, QObject* parent = nullptr);

    Scope scope() const { return m_scope; }
    // "Summarization" or "Dictation".
    QString scopeDisplayName() const;
    // The empty state's symbol and text.
    QString emptyStateSymbol() const;
    QString emptyStateText() const;
    // "SummarizationPromptsAddButton" or "DictationPromptsAddButton".
    QString addButtonIdentifier() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QModelIndex indexOf(const QUuid& id) const;

    // The full list of the last successful load.
    const QList<Prompt>& prompts() const { return m_prompts; }
    // The last load could not read the store.
    bool isUnavailable() const { return m_unavailable; }
    // What the box shows instead of rows: the empty state.
    bool showsEmptyState() const { return m_prompts.isEmpty(); }
    bool showsDeleteAll() const { return !m_prompts.isEmpty(); }

    // Seeds the scope, reads its prompts, repairs the default prompt and
    // tells `promptsLoaded`. A store that cannot be read shows an empty list
    // with the reason and repairs nothing.
    void loadPrompts();

    // The editor's save: adds to the scope, or updates `editing`. Answers
    // none on success (and reloads), else the store's text for the editor.
    std::optional<QString> save(const std::optional<Prompt>& editing, const QString& title, const QString& body,
        const QString& icon, const QString& iconColor);

    // Single delete: the trash marks the prompt, the confirmation deletes it.
    void requestDelete(const Prompt& prompt);
    const std::optional<Prompt>& promptPendingDeletion() const { return m_pendingDeletion; }
    void cancelDelete();
    // Deletes the pending prompt; on failure it stays pending.
    void confirmDelete();

    // Deletes every prompt of the full list in order, stopping at the first
    // failure, and reloads in every case.
    void deleteAllPrompts();
    void resetBuiltIns();
    void duplicatePrompt(const Prompt& prompt);
    // Changes only the look; title, body and scope stay.
    void updatePromptIcon(const Prompt& prompt, const QString& icon, const QString& iconColor);

    // The alert's text while present.
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    void clearError();

    // The confirmations' messages.
    static QString deleteConfirmationText(const Prompt& prompt);
    QString restoreConfirmationText() const;

Q_SIGNALS:
    // After every load, with the full list (empty when unavailable).
    void promptsLoaded(const QList<Prompts::Prompt>& prompts);
    // The empty state, the availability or "Delete All" may have changed.
    void stateChanged();
    void errorMessageChanged();

private:
    void storageChanged(Scope scope);
    void ensureSelectionIsValid(const QList<Prompt>& prompts);
    void applyRows(const QList<Prompt>& rows);
    void setError(const QString& text);
    // Runs `change`; on success reloads, else sets the error text.
    template <typename Change> void attempt(Change&& change);

    Scope m_scope;
    Settings& m_settings;
    Registry& m_registry;
    Storage& m_storage;
    QList<Prompt> m_prompts;
    QList<Prompt> m_rows;
    bool m_unavailable = false;
    // While set, the store's change signals are ours and reload nothing.
    bool m_busy = false;
    std::optional<Prompt> m_pendingDeletion;
    std::optional<QString> m_errorMessage;
};

} // namespace Prompts
