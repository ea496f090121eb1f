#pragma once

#include <QStyledItemDelegate>

// One row of the microphone priority list: the symbol of how the device is
// connected, the name (bold for the microphone in use), "Unavailable" under
// it while no connected device stands for the row, and the drag handle. An
// unavailable row carries a real remove button (its persistent editor), so
// the keyboard and assistive technologies reach it too.
class PriorityMicrophoneRow : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 28;
    static constexpr int inset = 6;

    // Where the remove button sits in a row.
    static QRect removeButtonRect(const QRect& row);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The remove button; the list connects its click.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget*, const QModelIndex&) const override { }
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override { }
};
