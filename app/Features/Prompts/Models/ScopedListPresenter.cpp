/*
 * Keeps a Qt list model in step with one scope's prompts in the store. A change goes through the
 * registry or the store with m_busy set, and loadPrompts() then fetches the list afresh, so the
 * operations never edit m_prompts or m_rows themselves. applyRows() turns the difference into row
 * signals, and the selection in the settings is repaired before stateChanged and promptsLoaded go
 * out. Changes made elsewhere come in through storageChanged(). The constructor only subscribes to
 * the store; the list stays empty until loadPrompts() runs.
 */
#include "Features/Prompts/Models/ScopedListPresenter.h"

#include "Core/Error.h"
#include "Features/Prompts/Models/BuiltInPrompts.h"
#include "Features/Prompts/Models/PromptColor.h"
#include "Features/Prompts/Models/Registry.h"
#include "Features/Prompts/Services/Storage.h"
#include "Models/Settings/Settings.h"

#include <QScopedValueRollback>

namespace Prompts {

ScopedListPresenter::ScopedListPresenter(
    Scope scope, Settings& settings, Registry& registry, Storage& storage, QObject* parent)
    : QAbstractListModel(parent)
    , m_scope(scope)
    , m_settings(settings)
    , m_registry(registry)
    , m_storage(storage)
{
    connect(&storage, &Storage::changed, this, &ScopedListPresenter::storageChanged);
}

QString ScopedListPresenter::scopeDisplayName() const
{
    return m_scope == Scope::summarization ? tr("Summarization") : tr("Dictation");
}

QString ScopedListPresenter::emptyStateSymbol() const
{
    return m_scope == Scope::summarization ? QStringLiteral("text.bubble") : QStringLiteral("character.cursor.ibeam");
}

QString ScopedListPresenter::emptyStateText() const
{
    // A failed load empties m_prompts as well, so the reason has to be told apart here from a
    // scope that has no prompts.
    if (m_unavailable)
        return tr("Prompts are unavailable: %1").arg(StorageError::unavailable().userMessage());
    return tr("No prompts for %1").arg(scopeDisplayName().toLower());
}

QString ScopedListPresenter::addButtonIdentifier() const
{
    return m_scope == Scope::summarization ? QStringLiteral("SummarizationPromptsAddButton")
                                           : QStringLiteral("DictationPromptsAddButton");
}

int ScopedListPresenter::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ScopedListPresenter::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Prompt& prompt = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return prompt.title;
    case IdRole:
        return prompt.id;
    case IconRole:
        return prompt.icon;
    case IconColorRole:
        return PromptColor::displayColor(prompt.iconColor);
    case HasDividerRole:
        // With three rows, rows 0 and 1 answer true; row 2 answers false because 2 + 1 is not
        // below 3.
        return index.row() + 1 < m_rows.size();
    case PromptRole:
        return QVariant::fromValue(prompt);
    default:
        return {};
    }
}

// Searches the rows, not the full list: the general dictation prompt gives an invalid index, just
// as an unknown id does.
QModelIndex ScopedListPresenter::indexOf(const QUuid& id) const
{
    for (qsizetype row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id == id)
            return index(int(row));
    }
    return {};
}

void ScopedListPresenter::loadPrompts()
{
    // Seeding that writes to the store makes it emit changed for this scope; without the flag
    // storageChanged() would start a second load inside this one.
    const QScopedValueRollback busy(m_busy, true);
    m_registry.ensureSeeded(m_scope);
    const std::optional<QList<Prompt>> loaded = m_storage.fetchPrompts(m_scope);
    m_unavailable = !loaded;
    m_prompts = loaded.value_or(QList<Prompt>());
    QList<Prompt> rows = m_prompts;
    // Only the rows lose the general dictation prompt. m_prompts keeps it, so the repair below
    // still accepts it as a listed choice.
    rows.removeIf([](const Prompt& prompt) { return prompt.id == PromptID::dictationGeneral; });
    applyRows(rows);
    // Without a list to check against, a repair would lose the user's choice.
    if (loaded)
        ensureSelectionIsValid(m_prompts);
    Q_EMIT stateChanged();
    Q_EMIT promptsLoaded(m_prompts);
}

// The scopes are repaired differently. Summarization replaces a missing or unlisted choice with
// the first prompt, or with none when the list is empty. Dictation may have no choice at all, so
// there an unlisted one is just cleared.
void ScopedListPresenter::ensureSelectionIsValid(const QList<Prompt>& prompts)
{
    const auto listed = [&prompts](const QUuid& id) {
        return std::any_of(prompts.begin(), prompts.end(), [&id](const Prompt& prompt) { return prompt.id == id; });
    };
    if (m_scope == Scope::summarization) {
        Summarization::Settings* settings = m_settings.summarization();
        const std::optional<QUuid> selected = settings->selectedPromptId();
        if (selected && listed(*selected))
            return;
        settings->setSelectedPromptId(prompts.isEmpty() ? std::nullopt : std::optional(prompts.first().id));
        return;
    }
    Dictation::Models::Settings* settings = m_settings.dictation();
    const std::optional<QUuid> selected = settings->selectedPromptId();
    if (selected && !listed(*selected))
        settings->setSelectedPromptId(std::nullopt);
}

// Makes m_rows equal to the wanted list in two passes: ids that are gone are removed, then each
// position is settled from the top by keeping, moving or inserting a row. Going from A B C to C A
// D removes B, moves C from 1 to 0, finds A in place at 1 and inserts D at 2. Rows are matched by
// id, so an id must not occur twice in the list.
void ScopedListPresenter::applyRows(const QList<Prompt>& rows)
{
    // Rows move, appear and go one at a time, so views keep the identity
    // (and the persistent indexes) of the rows that stay.
    const auto containsId = [](const QList<Prompt>& list, const QUuid& id) {
        return std::any_of(list.begin(), list.end(), [&id](const Prompt& prompt) { return prompt.id == id; });
    };
    const qsizetype previousCount = m_rows.size();
    // Going from the end keeps the row numbers still to be visited valid after a removal.
    for (qsizetype row = m_rows.size() - 1; row >= 0; --row) {
        if (containsId(rows, m_rows.at(row).id))
            continue;
        beginRemoveRows({}, int(row), int(row));
        m_rows.removeAt(row);
        endRemoveRows();
    }
    // Later steps touch only rows below the current one, so the numbers collected here still fit
    // when dataChanged goes out at the end.
    QList<int> changedRows;
    for (qsizetype row = 0; row < rows.size(); ++row) {
        const Prompt& wanted = rows.at(row);
        if (row < m_rows.size() && m_rows.at(row).id == wanted.id) {
            if (m_rows.at(row) != wanted) {
                m_rows[row] = wanted;
                changedRows.append(int(row));
            }
            continue;
        }
        qsizetype from = -1;
        // Rows above this one are settled already, so the search starts just after it.
        for (qsizetype other = row + 1; other < m_rows.size(); ++other) {
            if (m_rows.at(other).id == wanted.id) {
                from = other;
                break;
            }
        }
        if (from >= 0) {
            // Qt's destination is the row to insert before. Because a row only ever moves up here,
            // that equals its final index, the one QList::move() takes: from 3 to 1 passes 1 to
            // both.
            beginMoveRows({}, int(from), int(from), {}, int(row));
            m_rows.move(from, row);
            endMoveRows();
            if (m_rows.at(row) != wanted) {
                m_rows[row] = wanted;
                changedRows.append(int(row));
            }
        } else {
            beginInsertRows({}, int(row), int(row));
            m_rows.insert(row, wanted);
            endInsertRows();
        }
    }
    // The last row draws no divider, so a new last row redraws.
    if (m_rows.size() != previousCount && !m_rows.isEmpty())
        changedRows.append(int(m_rows.size()) - 1);
    for (const int row : std::as_const(changedRows))
        Q_EMIT dataChanged(index(row), index(row));
}

template <typename Change> void ScopedListPresenter::attempt(Change&& change)
{
    {
        // Without the flag the store's signal would reload in the middle of the change, for
        // example before confirmDelete() has cleared the pending prompt.
        const QScopedValueRollback busy(m_busy, true);
        try {
            change();
        } catch (const std::exception&) {
            setError(Core::messageOf(std::current_exception()));
            return;
        }
    }
    loadPrompts();
}

// Does not use attempt(), because a failure has to go back to the caller; putting it in
// m_errorMessage would raise the alert as well.
std::optional<QString> ScopedListPresenter::save(const std::optional<Prompt>& editing, const QString& title,
    const QString& body, const QString& icon, const QString& iconColor)
{
    try {
        const QScopedValueRollback busy(m_busy, true);
        if (editing)
            m_registry.updatePrompt(editing->id, m_scope, title, body, icon, iconColor);
        else
            m_registry.addPrompt(m_scope, title, body, icon, iconColor);
    } catch (const std::exception&) {
        // std::current_exception() holds the error only while it is being handled, so the text
        // must be fetched inside the handler.
        return Core::messageOf(std::current_exception());
    }
    loadPrompts();
    return std::nullopt;
}

void ScopedListPresenter::requestDelete(const Prompt& prompt)
{
    m_pendingDeletion = prompt;
}

void ScopedListPresenter::cancelDelete()
{
    m_pendingDeletion.reset();
}

void ScopedListPresenter::confirmDelete()
{
    if (!m_pendingDeletion)
        return;
    const QUuid id = m_pendingDeletion->id;
    attempt([&] {
        m_storage.deletePrompt(id);
        // deletePrompt() throws on failure and so skips this line, which leaves the prompt
        // pending.
        m_pendingDeletion.reset();
    });
}

// Does not use attempt(), which skips the reload on an error. If the second of three deletions
// fails, the first prompt is already gone and the list has to show the two that remain.
void ScopedListPresenter::deleteAllPrompts()
{
    {
        const QScopedValueRollback busy(m_busy, true);
        const QList<Prompt> all = m_prompts;
        try {
            for (const Prompt& prompt : all)
                m_storage.deletePrompt(prompt.id);
        } catch (const std::exception&) {
            setError(Core::messageOf(std::current_exception()));
        }
    }
    loadPrompts();
}

void ScopedListPresenter::resetBuiltIns()
{
    attempt([&] { m_registry.resetBuiltIns(m_scope); });
}

void ScopedListPresenter::duplicatePrompt(const Prompt& prompt)
{
    attempt([&] { m_registry.duplicatePrompt(prompt.id, m_scope); });
}

void ScopedListPresenter::updatePromptIcon(const Prompt& prompt, const QString& icon, const QString& iconColor)
{
    // The registry takes the whole prompt, so title, body and scope are written back from the
    // value passed in and not from a fresh read.
    attempt([&] { m_registry.updatePrompt(prompt.id, prompt.scope, prompt.title, prompt.userBody, icon, iconColor); });
}

void ScopedListPresenter::clearError()
{
    // Clearing twice emits one signal only.
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    Q_EMIT errorMessageChanged();
}

void ScopedListPresenter::setError(const QString& text)
{
    m_errorMessage = text;
    Q_EMIT errorMessageChanged();
}

QString ScopedListPresenter::deleteConfirmationText(const Prompt& prompt)
{
    return QStringLiteral("\"") + prompt.title
        + tr("\" will be removed from your prompt list. This action cannot be undone.");
}

QString ScopedListPresenter::restoreConfirmationText() const
{
    return tr("Restore default prompts for %1?").arg(scopeDisplayName());
}

// A prompt that changes scope makes the store emit once for each of the two, so the presenters of
// both lists reload.
void ScopedListPresenter::storageChanged(Scope scope)
{
    // Our own changes reload once they are complete.
    if (!m_busy && scope == m_scope)
        loadPrompts();
}

} // namespace Prompts
