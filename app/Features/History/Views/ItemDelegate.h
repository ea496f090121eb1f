#pragma once

#include <QStyledItemDelegate>

#include <functional>

namespace History {

class Model;
class RowActions;

// Paints the history's rows: a section header, or a job's mark (its symbol,
// or in selection mode a check mark), title, date line and duration. Its
// one editor is the rename field over a row's title: Return stores the name
// through the row's actions, Escape leaves it unchanged, and nothing else
// (not even the loss of focus) closes it.
class ItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using ActionsOf = std::function<RowActions*(const QModelIndex& index)>;

    explicit ItemDelegate(const Model& history, QObject* parent = nullptr);

    // Where the rename field finds the row's actions.
    void setActionsOf(ActionsOf actionsOf) { m_actionsOf = std::move(actionsOf); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The picture of a job's symbol name: the desktop theme's or our own.
    static QIcon jobIcon(const QString& symbol, const QStyle* style);

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintMark(QPainter* painter, const QRect& box, const QStyleOptionViewItem& option,
        const QModelIndex& index) const;

    const Model& m_history;
    ActionsOf m_actionsOf;
};

} // namespace History
