#pragma once

#include <QStyledItemDelegate>

#include <optional>

namespace Views {

// Where the parts of an editable list's row sit: its texts at the left, the
// Edit and Remove buttons, `buttonSize` square, at the right.
struct EditableRowLayout {
    static constexpr int padding = 6;
    static constexpr int buttonSpacing = 12;

    int buttonSize;

    QRect deleteButton(const QRect& row) const;
    QRect editButton(const QRect& row) const;
    // Left of the buttons, inside the padding.
    QRect textArea(const QRect& row) const;
    // The edit fields of the row under edit: the texts' width, half the
    // padding above and below.
    QRect editorArea(const QRect& row) const;
};

// Paints one row of an editable list of settings (its texts unless it is
// the row under edit, the Edit and Remove buttons, which stay while it is
// edited, and the divider under it) and places the edit fields of the one
// row edited in place. What the fields' keys and texts mean is for the
// list's owner to say.
class EditableRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    // The model's roles that say whether a row is under edit and whether a
    // divider follows it.
    struct Roles {
        int isEditing;
        int hasDivider;
    };

    EditableRowDelegate(EditableRowLayout layout, Roles roles, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Texts reach the list only when the owner commits the edit.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(
        QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Return, Tab, Escape and losing the focus keep the fields open with
    // their texts: an item view's own handling would commit or close them.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    const EditableRowLayout& layout() const { return m_layout; }
    // "Edit" or "Remove" over the buttons, else an empty text.
    QString buttonTip(const QRect& row, const QPoint& position) const;

    // The icon in one colour, as the rows show their symbols.
    static QPixmap tinted(const QIcon& icon, const QColor& colour, int size, qreal ratio);
    // The row's display text on one line in `area`, cut with an ellipsis.
    static void paintLine(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
        const QRect& area);
    // Where a left button was released; none for any other event.
    static std::optional<QPoint> leftClick(const QEvent* event);

    // The row's texts, when it is not the row under edit.
    virtual void paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const = 0;
    virtual void paintEditButton(QPainter* painter, const QRect& button, const QColor& colour) const = 0;
    // Painted red.
    virtual QIcon deleteIcon() const = 0;

private:
    EditableRowLayout m_layout;
    Roles m_roles;
};

} // namespace Views
