#pragma once

#include <QStyledItemDelegate>

class TermsListModel;

namespace Views {

// Paints one entry of the term-list editor (its text, the edit and delete
// buttons, the divider under it) and makes the edit field of the row under
// edit. The buttons stay visible while the row is edited.
class TermsListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TermsListRowDelegate(TermsListModel* model, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    // The edit field keeps its text on Return, Tab and losing the focus; the
    // editor decides what those mean.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The buttons' tooltips: "Edit" and "Remove".
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the two buttons of a row sit.
    static QRect editButtonRect(const QRect& row);
    static QRect deleteButtonRect(const QRect& row);

private:
    TermsListModel* m_model;
};

} // namespace Views
