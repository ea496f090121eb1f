#pragma once

#include "Models/Settings/ReplacementPair.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace SettingsSections {
class FindAndReplace;
}

// The state and behaviour of the Find & Replace page, apart from its
// widgets: the pairs newest first, the texts typed into the add row and the
// edit row, which field holds the focus, and the steps that turn Return,
// Escape and the buttons into changes of the section. The section's list
// rules decide what is stored; the page never refuses anything itself.
// Typed texts and the row under edit live as long as this object (one page
// shown); whether the add row is open lives in the section.
class FindAndReplacePage : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        OriginalRole,
        ReplacementRole,
        // Whether the row is the one in edit mode.
        IsEditingRole,
        // Whether a divider stands under the row (all but the bottom one).
        HasDividerRole,
    };

    // Which field holds the keyboard focus. Both rows have a Find and a
    // Replace field; when both rows are open the one the page moved the
    // focus to last is named.
    enum class Focus { none, addOriginal, addReplacement, editOriginal, editReplacement };

    // `section` must outlive the page.
    explicit FindAndReplacePage(SettingsSections::FindAndReplace& section, QObject* parent = nullptr);

    // Rows run newest first: the stored list reversed.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QModelIndex indexOf(const QUuid& id) const;
    // The stored pairs, oldest first, as last read.
    const QList<ReplacementPair>& pairs() const { return m_pairs; }

    SettingsSections::FindAndReplace& section() const { return m_section; }

    bool caseSensitive() const;
    void setCaseSensitive(bool value);

    // What the page shows.
    bool isAddingNewItem() const;
    bool showsEmptyState() const { return m_pairs.isEmpty() && !isAddingNewItem(); }
    bool showsDividerUnderAddRow() const { return isAddingNewItem() && !m_pairs.isEmpty(); }
    bool showsDeleteAll() const { return !m_pairs.isEmpty(); }

    QString newOriginal() const { return m_newOriginal; }
    QString newReplacement() const { return m_newReplacement; }
    void setNewOriginal(const QString& text);
    void setNewReplacement(const QString& text);

    std::optional<QUuid> editingItemId() const { return m_editingItemId; }
    QString editingOriginal() const { return m_editingOriginal; }
    QString editingReplacement() const { return m_editingReplacement; }
    void setEditingOriginal(const QString& text);
    void setEditingReplacement(const QString& text);

    Focus focus() const { return m_focus; }
    // The user clicked into a field.
    void setFocus(Focus focus);

    // The header's "plus.circle" and the empty state's "Add Rule": open the
    // add row with whatever was typed into it before.
    void openAddRow();
    // Return in the add row's fields.
    void returnInAddOriginal();
    void returnInAddReplacement();
    // Escape in the add row: closes it, the typed texts stay.
    void escapeAddRow();

    // The Edit button of a row: loads the pair's stored texts.
    void beginEdit(const QUuid& id);
    void returnInEditOriginal();
    void returnInEditReplacement();
    // Escape in the edit row: ends edit mode without saving.
    void escapeEditRow();

    // The Delete button of a row, without a question.
    void remove(const QUuid& id);
    // "Duplicate" of a row's context menu.
    void duplicate(const QUuid& id);
    // "Delete All", without a question: also closes the add row, ends edit
    // mode and forgets every typed text.
    void deleteAll();

Q_SIGNALS:
    // Anything the page shows besides the rows changed: the add row, the
    // typed texts, the row in edit mode, the focus, the case switch.
    void stateChanged();

private:
    void reload();
    void endEdit();
    void changeFocus(Focus focus);
    std::optional<qsizetype> positionOf(const QUuid& id) const;
    void emitEditingChanged(const std::optional<QUuid>& id);

    SettingsSections::FindAndReplace& m_section;
    QList<ReplacementPair> m_pairs;
    QString m_newOriginal;
    QString m_newReplacement;
    std::optional<QUuid> m_editingItemId;
    QString m_editingOriginal;
    QString m_editingReplacement;
    Focus m_focus = Focus::none;
};
