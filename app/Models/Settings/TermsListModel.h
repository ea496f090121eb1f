#pragma once

#include "Models/Settings/EditableTermsListItem.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

// The state and behaviour of the term-list editor, apart from its widgets.
// It shows the page's entries newest first, keeps the add field's and the
// edit field's text, and hands every change to the page's callbacks; it never
// changes a list itself. The page gives it the new entries after each change.
class TermsListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool isAddingNewItem READ isAddingNewItem WRITE setIsAddingNewItem NOTIFY isAddingNewItemChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        // Whether the row is the one being edited.
        IsEditingRole,
        // Whether a divider stands under the row.
        HasDividerRole,
    };

    // Which field holds the keyboard focus.
    enum class Focus { none, addField, editField };

    // The page's texts and switches.
    struct Texts {
        QString inputPlaceholder;
        QString editPlaceholder;
        QString emptyStateTitle;
        QString addButtonTitle;
        // Accepted from the pages; the editor shows neither.
        QString submitAddButtonTitle;
        QString footerText;
    };
    struct Options {
        // Accepted from the pages; the editor does not use it.
        bool showsInlineAddButton = false;
        bool showsDuplicateAction = false;
        bool showsDeleteAllAction = false;
    };
    // Optional callbacks may be left empty.
    struct Callbacks {
        std::function<void(const QString&)> onAdd;
        std::function<void(const QUuid&, const QString&)> onUpdate;
        std::function<void(const QUuid&)> onRemove;
        std::function<void(const QUuid&)> onDuplicate;
        std::function<void()> onDeleteAll;
    };

    TermsListModel(Texts texts, Options options, Callbacks callbacks, QObject* parent = nullptr);

    // The entries, oldest first, as the page reads them from its list.
    void setItems(const QList<EditableTermsListItem>& items);
    const QList<EditableTermsListItem>& items() const { return m_items; }

    // Rows run newest first.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    QModelIndex indexOf(const QUuid& id) const;

    const Texts& texts() const { return m_texts; }

    // Bound by the page to the list's own flag, in both directions, so the
    // add field stays open while the page is left and shown again. Opening
    // the field gives it the focus.
    bool isAddingNewItem() const { return m_isAddingNewItem; }
    void setIsAddingNewItem(bool value);

    QString newItem() const { return m_newItem; }
    void setNewItem(const QString& text);
    std::optional<QUuid> editingItemId() const { return m_editingItemId; }
    QString editingText() const { return m_editingText; }
    void setEditingText(const QString& text);
    Focus focus() const { return m_focus; }

    // What the editor shows.
    bool showsEmptyState() const { return m_items.isEmpty() && !m_isAddingNewItem; }
    bool showsDividerUnderAddField() const { return m_isAddingNewItem && !m_items.isEmpty(); }
    bool showsDeleteAll() const;
    bool offersDuplicate() const;

    // The header's add button: submits an open field, opens a closed one.
    void headerAddPressed();
    // The empty state's button: opens the add field.
    void emptyStateAddPressed();
    // Return in the add field. A text of only white space keeps the field
    // open as it is; anything else goes to the page trimmed and closes the
    // field, whether or not the list takes it.
    void submitNewItem();
    // Escape in the add field: closes it and forgets the text.
    void resetAddState();

    // The pencil of a row: its text goes into the edit field. Starting an
    // edit ends any other edit unsaved and leaves the add field as it is.
    void beginEdit(const QUuid& id);
    // Return in the edit field: the text goes to the page as typed.
    void commitEdit();
    // Escape in the edit field.
    void resetEditState();

    void removeItem(const QUuid& id);
    void duplicateItem(const QUuid& id);
    void deleteAll();

Q_SIGNALS:
    void isAddingNewItemChanged();
    // Anything else the editor shows changed: texts of the fields, the row
    // under edit, the focus.
    void stateChanged();

private:
    void setFocus(Focus focus);
    int rowOf(qsizetype itemIndex) const;

    Texts m_texts;
    Options m_options;
    Callbacks m_callbacks;
    QList<EditableTermsListItem> m_items;
    bool m_isAddingNewItem = false;
    QString m_newItem;
    std::optional<QUuid> m_editingItemId;
    QString m_editingText;
    Focus m_focus = Focus::none;
};
