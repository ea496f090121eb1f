#pragma once

#include "Views/Components/TermsListEditor/EditableRowDelegate.h"

class TermsListModel;

namespace Views {

// Paints one entry of the term-list editor (its text, the edit and delete
// buttons, the divider under it) and makes the edit field of the row under
// edit. The buttons stay visible while the row is edited.
class TermsListRowDelegate : public EditableRowDelegate {
    Q_OBJECT
public:
    explicit TermsListRowDelegate(TermsListModel* model, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // The buttons' tooltips: "Edit" and "Remove".
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the two buttons of a row sit.
    static QRect editButtonRect(const QRect& row);
    static QRect deleteButtonRect(const QRect& row);

protected:
    void paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEditButton(QPainter* painter, const QRect& button, const QColor& colour) const override;
    QIcon deleteIcon() const override;

private:
    TermsListModel* m_model;
};

} // namespace Views
