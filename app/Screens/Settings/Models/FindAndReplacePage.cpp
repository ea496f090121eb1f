#include "Screens/Settings/Models/FindAndReplacePage.h"

#include "Models/Settings/FindAndReplace.h"

FindAndReplacePage::FindAndReplacePage(SettingsSections::FindAndReplace& section, QObject* parent)
    : QAbstractListModel(parent)
    , m_section(section)
    , m_pairs(section.items())
{
    // An add row left open when the page was last shown takes the focus as
    // it comes into view again.
    if (section.isAddingNewItem())
        m_focus = Focus::addOriginal;
    connect(&section, &SettingsSections::FindAndReplace::itemsChanged, this, &FindAndReplacePage::reload);
    connect(&section, &SettingsSections::FindAndReplace::caseSensitiveChanged, this,
        &FindAndReplacePage::stateChanged);
    connect(&section, &SettingsSections::FindAndReplace::isAddingNewItemChanged, this, [this] {
        if (m_section.isAddingNewItem())
            m_focus = Focus::addOriginal;
        else if (m_focus == Focus::addOriginal || m_focus == Focus::addReplacement)
            m_focus = Focus::none;
        Q_EMIT stateChanged();
    });
}

void FindAndReplacePage::reload()
{
    const QList<ReplacementPair> pairs = m_section.items();
    beginResetModel();
    m_pairs = pairs;
    endResetModel();
    Q_EMIT stateChanged();
}

int FindAndReplacePage::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_pairs.size());
}

QVariant FindAndReplacePage::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_pairs.size())
        return {};
    const ReplacementPair& pair = m_pairs.at(m_pairs.size() - 1 - index.row());
    switch (role) {
    case Qt::DisplayRole:
    case OriginalRole:
        return pair.original;
    case ReplacementRole:
        return pair.replacement;
    case IdRole:
        return pair.id;
    case IsEditingRole:
        return m_editingItemId == pair.id;
    case HasDividerRole:
        return index.row() < m_pairs.size() - 1;
    default:
        return {};
    }
}

QModelIndex FindAndReplacePage::indexOf(const QUuid& id) const
{
    const std::optional<qsizetype> position = positionOf(id);
    return position ? index(int(m_pairs.size() - 1 - *position)) : QModelIndex();
}

std::optional<qsizetype> FindAndReplacePage::positionOf(const QUuid& id) const
{
    for (qsizetype i = 0; i < m_pairs.size(); ++i) {
        if (m_pairs.at(i).id == id)
            return i;
    }
    return std::nullopt;
}

bool FindAndReplacePage::caseSensitive() const
{
    return m_section.caseSensitive();
}

void FindAndReplacePage::setCaseSensitive(bool value)
{
    m_section.setCaseSensitive(value);
}

bool FindAndReplacePage::isAddingNewItem() const
{
    return m_section.isAddingNewItem();
}

void FindAndReplacePage::setNewOriginal(const QString& text)
{
    if (m_newOriginal == text)
        return;
    m_newOriginal = text;
    Q_EMIT stateChanged();
}

void FindAndReplacePage::setNewReplacement(const QString& text)
{
    if (m_newReplacement == text)
        return;
    m_newReplacement = text;
    Q_EMIT stateChanged();
}

void FindAndReplacePage::setEditingOriginal(const QString& text)
{
    if (m_editingOriginal == text)
        return;
    m_editingOriginal = text;
    Q_EMIT stateChanged();
}

void FindAndReplacePage::setEditingReplacement(const QString& text)
{
    if (m_editingReplacement == text)
        return;
    m_editingReplacement = text;
    Q_EMIT stateChanged();
}

void FindAndReplacePage::setFocus(Focus focus)
{
    changeFocus(focus);
}

void FindAndReplacePage::changeFocus(Focus focus)
{
    if (m_focus == focus)
        return;
    m_focus = focus;
    Q_EMIT stateChanged();
}

void FindAndReplacePage::openAddRow()
{
    // Focus first, so that whoever redraws on the flag finds it set.
    m_focus = Focus::addOriginal;
    if (m_section.isAddingNewItem())
        Q_EMIT stateChanged();
    else
        m_section.setIsAddingNewItem(true);
}

void FindAndReplacePage::returnInAddOriginal()
{
    if (!m_newOriginal.isEmpty())
        changeFocus(Focus::addReplacement);
}

void FindAndReplacePage::returnInAddReplacement()
{
    if (m_newOriginal.isEmpty())
        return;
    const QString original = m_newOriginal;
    const QString replacement = m_newReplacement;
    m_section.addItem(original, replacement);
    m_newOriginal.clear();
    m_newReplacement.clear();
    m_section.setIsAddingNewItem(false);
    changeFocus(Focus::none);
    Q_EMIT stateChanged();
}

void FindAndReplacePage::escapeAddRow()
{
    m_section.setIsAddingNewItem(false);
    changeFocus(Focus::none);
}

void FindAndReplacePage::emitEditingChanged(const std::optional<QUuid>& id)
{
    if (!id)
        return;
    const QModelIndex row = indexOf(*id);
    if (row.isValid())
        Q_EMIT dataChanged(row, row, {IsEditingRole});
}

void FindAndReplacePage::beginEdit(const QUuid& id)
{
    const std::optional<qsizetype> position = positionOf(id);
    if (!position)
        return;
    const std::optional<QUuid> previous = m_editingItemId;
    m_editingOriginal = m_pairs.at(*position).original;
    m_editingReplacement = m_pairs.at(*position).replacement;
    m_editingItemId = id;
    m_focus = Focus::editOriginal;
    if (previous != id)
        emitEditingChanged(previous);
    emitEditingChanged(id);
    Q_EMIT stateChanged();
}

void FindAndReplacePage::returnInEditOriginal()
{
    if (m_editingItemId && !m_editingOriginal.isEmpty())
        changeFocus(Focus::editReplacement);
}

void FindAndReplacePage::returnInEditReplacement()
{
    if (!m_editingItemId || m_editingOriginal.isEmpty())
        return;
    // The pair may have moved or gone since the edit began: it is looked up
    // again in what the section holds now.
    const QList<ReplacementPair> stored = m_section.items();
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored.at(i).id == *m_editingItemId) {
            m_section.updateItem(i, m_editingOriginal, m_editingReplacement);
            break;
        }
    }
    endEdit();
}

void FindAndReplacePage::escapeEditRow()
{
    endEdit();
}

void FindAndReplacePage::endEdit()
{
    const std::optional<QUuid> previous = m_editingItemId;
    m_editingItemId.reset();
    m_focus = Focus::none;
    emitEditingChanged(previous);
    Q_EMIT stateChanged();
}

void FindAndReplacePage::remove(const QUuid& id)
{
    const QList<ReplacementPair> stored = m_section.items();
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (stored.at(i).id == id) {
            m_section.removeItem(i);
            break;
        }
    }
    if (m_editingItemId == id)
        endEdit();
}

void FindAndReplacePage::duplicate(const QUuid& id)
{
    const std::optional<qsizetype> position = positionOf(id);
    if (!position)
        return;
    const ReplacementPair pair = m_pairs.at(*position);
    m_section.addItem(pair.original + QStringLiteral(" (Copy)"), pair.replacement);
}

void FindAndReplacePage::deleteAll()
{
    m_section.setItems({});
    m_section.setIsAddingNewItem(false);
    m_newOriginal.clear();
    m_newReplacement.clear();
    const std::optional<QUuid> previous = m_editingItemId;
    m_editingItemId.reset();
    m_editingOriginal.clear();
    m_editingReplacement.clear();
    m_focus = Focus::none;
    emitEditingChanged(previous);
    Q_EMIT stateChanged();
}
