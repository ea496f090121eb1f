#pragma once

#include <QStyledItemDelegate>

namespace History {

class Model;

// Paints the history's rows: a section header, or a job's mark (its symbol,
// or in selection mode a check mark), title, date line and duration.
class ItemDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ItemDelegate(const Model& history, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The picture of a job's symbol name: the desktop theme's or our own.
    static QIcon jobIcon(const QString& symbol, const QStyle* style);

private:
    void paintHeader(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintMark(QPainter* painter, const QRect& box, const QStyleOptionViewItem& option,
        const QModelIndex& index) const;

    const Model& m_history;
};

} // namespace History
