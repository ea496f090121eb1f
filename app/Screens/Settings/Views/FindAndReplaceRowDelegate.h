#pragma once

#include "Views/Components/TermsListEditor/EditableRowDelegate.h"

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
class FindAndReplaceRowDelegate : public EditableRowDelegate {
    Q_OBJECT

public:
    explicit FindAndReplaceRowDelegate(FindAndReplacePage* page, QObject* parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    // The help tags "Edit", "Remove" and "No replacement".
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

    // Where the parts of a row sit.
    static QRect editButtonRect(const QRect& row);
    static QRect deleteButtonRect(const QRect& row);
    // The grey mark of an empty replacement, for a row painted with `font`.
    static QRect noReplacementRect(const QRect& row, const QFontMetrics& metrics, const QString& original);

protected:
    void paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEditButton(QPainter* painter, const QRect& button, const QColor& colour) const override;
    QIcon deleteIcon() const override;

private:
    FindAndReplacePage* m_page;
};

} // namespace Views
