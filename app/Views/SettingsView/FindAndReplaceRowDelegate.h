#pragma once

#include <QStyledItemDelegate>

class FindAndReplacePage;
class QLineEdit;

namespace Views {

// The two fields of a Find & Replace row, the find text and its
// replacement, with an arrow between them: the add row above the list and
// the one edit row inside it look alike.
class ReplacementFields : public QWidget {
    Q_OBJECT

public:
    explicit ReplacementFields(QWidget* parent = nullptr);

    QLineEdit* original() const { return m_original; }
    QLineEdit* replacement() const { return m_replacement; }

private:
    QLineEdit* m_original;
    QLineEdit* m_replacement;
};

// Paints one pair of the Find & Replace page (the find text, an arrow, the
// replacement or a grey mark where it is empty, the Edit and Delete buttons,
// the divider under it) and makes the fields of the one row in edit mode.
// The page's view answers clicks on the buttons: an item view hands no
// click on a row with an open editor to its delegate.
// Texts are painted as plain text.
class FindAndReplaceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit FindAndReplaceRowDelegate(FindAndReplacePage* page, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Return, Escape and losing the focus mean what the page says they
    // mean, not what an item view's editor does with them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The help tags "Edit", "Remove" and "No replacement".
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the parts of a row sit.
    static QRect editButtonRect(const QRect& row);
    static QRect deleteButtonRect(const QRect& row);
    // The grey mark of an empty replacement, for a row painted with `font`.
    static QRect noReplacementRect(const QRect& row, const QFontMetrics& metrics, const QString& original);

private:
    FindAndReplacePage* m_page;
};

} // namespace Views
