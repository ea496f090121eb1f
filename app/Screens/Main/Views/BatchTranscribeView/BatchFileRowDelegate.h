#pragma once

#include <QStyledItemDelegate>
#include <QUrl>

// Paints one row of the batch window's file list: the file's kind, name,
// duration and size, and at the trailing end where its job stands: a remove
// button before it has a job, the remaining time and a progress ring while
// it runs, a red mark when it failed or was cancelled, a save button when it
// is done. Clicks on the two buttons become requests.
class BatchFileRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

Q_SIGNALS:
    void removeRequested(const QUrl& url);
    void saveRequested(const QUrl& url);
};
