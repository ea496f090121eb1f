#pragma once

#include "Features/History/Models/ListModel.h"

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

    // Keeps `width` pixels at the trailing edge of the job's row free of
    // text, for the buttons shown over it; an empty id frees every row.
    void reserveTrailing(const QString& id, int width);
    // Where the row's texts are drawn within its rectangle.
    QRect textArea(const QRect& row, const QString& id) const;

    // Where the rename field finds the row's actions.
    void setActionsOf(ActionsOf actionsOf) { m_actionsOf = std::move(actionsOf); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    using Status = ListModel::Status;
    // A job's leading mark: our own picture of its symbol (`JobState::icon`)
    // in `color`, `size` pixels square, with a badge at its lower right for
    // the status when it is not done, else for the symbol's own badge (a
    // download's arrow, an empty transcription's warning).
    static QPixmap jobMark(const QString& symbol, const QColor& color, int size, qreal ratio, Status status);
    // A job's title as its row has room for it.
    static QString titleText(const QString& title, const QFontMetrics& metrics, int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintMark(QPainter* painter, const QRect& box, const QStyleOptionViewItem& option,
        const QModelIndex& index) const;

    const Model& m_history;
    ActionsOf m_actionsOf;
    QString m_reservedId;
    int m_reservedWidth = 0;
};

} // namespace History
