#pragma once

#include <QStyledItemDelegate>
#include <QUrl>

// Paints one row of the mix sheet's file list: the file's kind (in blue),
// name, duration and size, a bar of where it lies on the common timeline
// (orange for the wait before it, blue for the file), and a remove button.
class MixRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int timelineWidth = 120;
    static constexpr int timelineHeight = 6;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the timeline bar lies in a row of `rect`.
    static QRect timelineRect(const QRect& row);

Q_SIGNALS:
    void removeRequested(const QUrl& url);
};
