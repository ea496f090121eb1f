/*
 * Presents term entries to a view with the list's last entry on top, and tracks the add field, the
 * edited entry and the focus. A user's request never alters the entries here: it goes out through
 * a callback, and the owner passes the resulting list to setItems. The edited entry is held by id
 * and not by row, so an edit survives a reset that moves rows.
 */
#include "Models/Settings/TermsListModel.h"

#include "Models/Settings/TermText.h"

TermsListModel::TermsListModel(Texts texts, Options options, Callbacks callbacks, QObject* parent)
    : QAbstractListModel(parent)
    , m_texts(std::move(texts))
    , m_options(options)
    , m_callbacks(std::move(callbacks))
{
}

void TermsListModel::setItems(const QList<EditableTermsListItem>& items)
{
    // An unchanged list skips the reset, which would make views drop their selection and current
    // item.
    if (items == m_items)
        return;
    beginResetModel();
    m_items = items;
    endResetModel();
    Q_EMIT stateChanged();
}

// Mirrors an index: of three entries, index 0 is row 2 and index 2 is row 0. data() applies the
// same mapping in reverse.
int TermsListModel::rowOf(qsizetype itemIndex) const
{
    return static_cast<int>(m_items.size() - 1 - itemIndex);
}

int TermsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant TermsListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const EditableTermsListItem& item = m_items.at(m_items.size() - 1 - index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.text;
    case Qt::ToolTipRole:
        return item.text;
    case IdRole:
        return item.id;
    case IsEditingRole:
        return m_editingItemId == item.id;
    case HasDividerRole:
        // The list's first entry is shown last and has none.
        return index.row() < m_items.size() - 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> TermsListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "id");
    names.insert(IsEditingRole, "isEditing");
    names.insert(HasDividerRole, "hasDivider");
    return names;
}

QModelIndex TermsListModel::indexOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).id == id)
            return index(rowOf(i));
    }
    return {};
}

void TermsListModel::setIsAddingNewItem(bool value)
{
    if (m_isAddingNewItem == value)
        return;
    m_isAddingNewItem = value;
    // The add field takes the focus whenever it comes into view, also when
    // the page opens it (a field left open when the page was last shown).
    if (value)
        m_focus = Focus::addField;
    Q_EMIT isAddingNewItemChanged();
    Q_EMIT stateChanged();
}

void TermsListModel::setNewItem(const QString& text)
{
    if (m_newItem == text)
        return;
    m_newItem = text;
    Q_EMIT stateChanged();
}

void TermsListModel::setEditingText(const QString& text)
{
    if (m_editingText == text)
        return;
    m_editingText = text;
    Q_EMIT stateChanged();
}

void TermsListModel::setFocus(Focus focus)
{
    if (m_focus == focus)
        return;
    m_focus = focus;
    Q_EMIT stateChanged();
}

bool TermsListModel::showsDeleteAll() const
{
    return m_options.showsDeleteAllAction && !m_items.isEmpty() && bool(m_callbacks.onDeleteAll);
}

bool TermsListModel::offersDuplicate() const
{
    return m_options.showsDuplicateAction && bool(m_callbacks.onDuplicate);
}

void TermsListModel::headerAddPressed()
{
    // While the field is open, the same button submits it; blank text leaves it open.
    if (m_isAddingNewItem) {
        submitNewItem();
        return;
    }
    setIsAddingNewItem(true);
    setFocus(Focus::addField);
}

void TermsListModel::emptyStateAddPressed()
{
    // When the field is already open this does nothing, and the setFocus call still moves the
    // focus to it.
    setIsAddingNewItem(true);
    // The field takes the focus as it comes into view.
    setFocus(Focus::addField);
}

void TermsListModel::submitNewItem()
{
    const QString text = TermText::trimmed(m_newItem);
    if (text.isEmpty())
        return;
    if (m_callbacks.onAdd)
        m_callbacks.onAdd(text);
    // onAdd reports no result, so the field is cleared and closed even when the term was refused.
    setNewItem(QString());
    setIsAddingNewItem(false);
    setFocus(Focus::none);
}

void TermsListModel::resetAddState()
{
    setIsAddingNewItem(false);
    setNewItem(QString());
    setFocus(Focus::none);
}

void TermsListModel::beginEdit(const QUuid& id)
{
    const QModelIndex index = indexOf(id);
    if (!index.isValid())
        return;
    // An edit in progress on another entry is dropped, not committed.
    const std::optional<QUuid> previous = m_editingItemId;
    m_editingText = index.data(Qt::DisplayRole).toString();
    // Set before dataChanged, because data() compares against it when views ask for IsEditingRole
    // again.
    m_editingItemId = id;
    if (previous) {
        const QModelIndex before = indexOf(*previous);
        if (before.isValid())
            Q_EMIT dataChanged(before, before, {IsEditingRole});
    }
    Q_EMIT dataChanged(index, index, {IsEditingRole});
    // Assigned directly so that stateChanged is sent once, even when the focus was already on an
    // edit field.
    m_focus = Focus::editField;
    Q_EMIT stateChanged();
}

void TermsListModel::commitEdit()
{
    if (!m_editingItemId)
        return;
    // Copies keep the id and text steady if the callback leads to a change of the edit state
    // during the call.
    const QUuid id = *m_editingItemId;
    const QString text = m_editingText;
    if (m_callbacks.onUpdate)
        m_callbacks.onUpdate(id, text);
    resetEditState();
}

void TermsListModel::resetEditState()
{
    const std::optional<QUuid> previous = m_editingItemId;
    m_editingItemId.reset();
    m_editingText.clear();
    m_focus = Focus::none;
    if (previous) {
        // Looked up afresh, since a callback may have reset the rows; an entry that is gone has no
        // index and needs no signal.
        const QModelIndex index = indexOf(*previous);
        if (index.isValid())
            Q_EMIT dataChanged(index, index, {IsEditingRole});
    }
    Q_EMIT stateChanged();
}

void TermsListModel::removeItem(const QUuid& id)
{
    if (m_callbacks.onRemove)
        m_callbacks.onRemove(id);
    if (m_editingItemId == id)
        resetEditState();
}

void TermsListModel::duplicateItem(const QUuid& id)
{
    if (offersDuplicate())
        m_callbacks.onDuplicate(id);
}

void TermsListModel::deleteAll()
{
    if (!m_callbacks.onDeleteAll)
        return;
    m_callbacks.onDeleteAll();
    // Both states are cleared after the request, so no edit stays tied to an entry that has been
    // deleted.
    resetAddState();
    resetEditState();
}
