#pragma once

#include "Views/Components/TermsListEditor/EditableRowDelegate.h"

namespace Prompts {

// Paints a prompt's row (icon tile, title, pencil, trash, the divider under
// every row but the last) and reports which part a click hit.
class PromptRowDelegate : public Views::EditableRowDelegate {
    Q_OBJECT
public:
    enum class Part { none, icon, title, edit, remove };

    explicit PromptRowDelegate(QObject* parent = nullptr);

    // The part of `row` under `position`.
    static Part partAt(const QRect& row, const QPoint& position);
    static QRect iconRect(const QRect& row);

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

Q_SIGNALS:
    void partClicked(const QModelIndex& index, Prompts::PromptRowDelegate::Part part);

protected:
    void paintTexts(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEditButton(QPainter* painter, const QRect& button, const QColor& colour) const override;
    QIcon deleteIcon() const override;
};

} // namespace Prompts
