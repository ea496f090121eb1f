#include "WindowAudit.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

namespace WindowAudit {

namespace {

// The glyphs Mac menus write keys with; Linux desktops write key names.
constexpr char16_t macGlyphs[] = {u'\u2318', u'\u23CE', u'\u2325', u'\u21E7', u'\u2303', u'\u232B', u'\u238B',
    u'\u21A9', u'\u2326', u'\u21E5'};

QString accessibleName(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : widget->accessibleName();
}

// The widget a reader meets for `widget`: an editor inside a spin box or a
// combo box is announced as the box that hands it the focus.
QWidget* announcedAs(QWidget* widget)
{
    for (QWidget* above = widget->parentWidget(); above && !above->isWindow(); above = above->parentWidget()) {
        if (above->focusProxy() == widget)
            return above;
    }
    return widget;
}

void checkText(const QWidget* widget, const QString& what, const QString& text, QStringList& faults)
{
    const QString glyph = macKeyGlyph(text);
    if (!glyph.isEmpty())
        faults << QStringLiteral("%1: %2 \"%3\" writes a key as %4").arg(pathOf(widget), what, text, glyph);
}

void checkActions(const QWidget* widget, const QList<QAction*>& actions, QStringList& faults, int depth = 0)
{
    if (depth > 3)
        return;
    for (const QAction* action : actions) {
        checkText(widget, QStringLiteral("menu item"), action->text(), faults);
        checkText(widget, QStringLiteral("menu item's tool tip"), action->toolTip(), faults);
        if (const QMenu* menu = action->menu())
            checkActions(widget, menu->actions(), faults, depth + 1);
    }
}

void checkRows(const QAbstractItemView* view, const QModelIndex& parent, QStringList& faults, int depth = 0)
{
    const QAbstractItemModel* model = view->model();
    if (!model || depth > 3)
        return;
    for (int row = 0; row < std::min(model->rowCount(parent), 500); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            const QModelIndex index = model->index(row, column, parent);
            checkText(view, QStringLiteral("row"), index.data(Qt::DisplayRole).toString(), faults);
            checkText(view, QStringLiteral("row's tool tip"), index.data(Qt::ToolTipRole).toString(), faults);
            if (column == 0)
                checkRows(view, index, faults, depth + 1);
        }
    }
}

bool isControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget)
        || qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget);
}

// Inside a scroll area, where content may reach past what is seen.
bool scrolls(const QWidget* widget, const QWidget* window)
{
    for (const QWidget* above = widget->parentWidget(); above && above != window; above = above->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(above))
            return true;
    }
    return false;
}

// The width the text of `widget` needs beyond what it has, or 0.
// How much taller a wrapped label must be to show all its lines.
int missingHeight(const QWidget* widget)
{
    const auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || !label->wordWrap() || label->text().isEmpty() || !label->pixmap().isNull())
        return 0;
    return std::max(0, label->heightForWidth(label->width()) - label->height());
}

int missingWidth(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QString text = label->text();
        if (label->wordWrap() || text.isEmpty() || text.contains(u'\n') || !label->pixmap().isNull()
            || label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
            return 0;
        return std::max(0, label->fontMetrics().horizontalAdvance(text) - label->contentsRect().width());
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty())
            return 0;
        // An icon-only tool button shows its text where it has no icon.
        if (const auto* tool = qobject_cast<const QToolButton*>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return 0;
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        QString shown = button->text();
        shown.remove(u'&');
        // A button's menu arrow needs room of its own beside the text: the
        // style draws it at the button's right (a tool button's over the
        // text's end), unless the button paints itself without one.
        int arrow = 0;
        const auto* push = qobject_cast<const QPushButton*>(button);
        const auto* tool = qobject_cast<const QToolButton*>(button);
        if ((push && push->menu())
            || (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup
                && !tool->inherits("Styles::StyledMenuButton")))
            arrow = button->style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
        return std::max(0, button->fontMetrics().horizontalAdvance(shown) + icon + arrow - button->width());
    }
    return 0;
}

} // namespace

bool isWords(const QString& name)
{
    const QString text = name.trimmed();
    if (text.isEmpty())
        return false;
    if (text.contains(u' '))
        return true;
    // One token: a word ("Search", "URL") or a name ("LinkedIn") is fine;
    // a lower-case start before a capital ("settingsWindow"), three or more
    // joined words ("SummarizationPromptsAddButton") or underscores are an
    // object's name ("Make.com" is a name).
    static const QRegularExpression lowerCamel(QStringLiteral("^[a-z][a-z0-9]*[A-Z]"));
    static const QRegularExpression threeJoined(QStringLiteral("[a-z0-9][A-Z].*[a-z0-9][A-Z]"));
    static const QRegularExpression identifierMarks(QStringLiteral("^[A-Za-z0-9]+(_[A-Za-z0-9]+)+$"));
    return !lowerCamel.match(text).hasMatch() && !threeJoined.match(text).hasMatch()
        && !identifierMarks.match(text).hasMatch();
}

QString macKeyGlyph(const QString& text)
{
    for (const QChar c : text) {
        for (const char16_t glyph : macGlyphs) {
            if (c.unicode() == glyph)
                return QString(c);
        }
    }
    return {};
}

QString pathOf(const QWidget* widget)
{
    QStringList steps;
    for (const QWidget* at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
        QString step = QString::fromLatin1(at->metaObject()->className());
        if (!at->objectName().isEmpty())
            step += u'#' + at->objectName();
        steps.prepend(step);
    }
    return steps.join(QStringLiteral(" > "));
}

QStringList unnamedControls(const QWidget* window)
{
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        // A label names the control it stands for in its own words.
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && label->buddy()) {
            QString said = label->text();
            said.remove(u'&');
            const QString buddyName = accessibleName(announcedAs(label->buddy()));
            if (!said.trimmed().isEmpty() && !buddyName.contains(said.trimmed(), Qt::CaseInsensitive))
                faults << QStringLiteral("%1: named \"%2\" beside the label \"%3\"")
                              .arg(pathOf(label->buddy()), buddyName, said);
        }
        // A group a reader announces by the name it was given; a button
        // that takes no focus is still pressed from the reader's tree.
        if (widget->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(widget)) {
            if (!widget->accessibleName().isEmpty() && !isWords(widget->accessibleName()))
                faults << QStringLiteral("%1: accessible name \"%2\" is not words")
                              .arg(pathOf(widget), widget->accessibleName());
            continue;
        }
        QWidget* control = announcedAs(widget);
        const QString name = accessibleName(control);
        // Two joined words are a name only where they are not the widget's
        // own object name.
        const bool objectName = name.contains(QRegularExpression(QStringLiteral("[a-z][A-Z]")))
            && name.compare(control->objectName(), Qt::CaseInsensitive) == 0;
        if (!isWords(name) || objectName) {
            faults << QStringLiteral("%1: accessible name \"%2\" is not words").arg(pathOf(control), name);
            continue;
        }
        // A combo box is named by what it chooses, not by its choice.
        if (const auto* box = qobject_cast<const QComboBox*>(control);
            box && !box->currentText().isEmpty() && name == box->currentText())
            faults << QStringLiteral("%1: named by its value \"%2\" instead of its label").arg(pathOf(control), name);
        // A reader says the words the user sees on a check box or a radio
        // button (other buttons may show a value under their name).
        if (const auto* button = qobject_cast<const QAbstractButton*>(control);
            button && (qobject_cast<const QCheckBox*>(button) || qobject_cast<const QRadioButton*>(button))) {
            QString shown = button->text();
            shown.remove(u'&');
            if (!shown.trimmed().isEmpty() && !name.contains(shown.trimmed(), Qt::CaseInsensitive))
                faults << QStringLiteral("%1: named \"%2\" but shows \"%3\"").arg(pathOf(control), name, shown);
        }
    }
    faults.removeDuplicates();
    return faults;
}

QStringList macShortcutTexts(const QWidget* window)
{
    QStringList faults;
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets.prepend(const_cast<QWidget*>(window));
    for (QWidget* widget : widgets) {
        if (widget != window && (!widget->isVisibleTo(window) || widget->isWindow()))
            continue;
        checkText(widget, QStringLiteral("tool tip"), widget->toolTip(), faults);
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            checkText(widget, QStringLiteral("label"), label->text(), faults);
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            checkText(widget, QStringLiteral("button"), button->text(), faults);
        if (const auto* view = qobject_cast<const QAbstractItemView*>(widget))
            checkRows(view, view->rootIndex(), faults);
        checkActions(widget, widget->actions(), faults);
        if (const auto* button = qobject_cast<const QPushButton*>(widget); button && button->menu())
            checkActions(widget, button->menu()->actions(), faults);
        if (const auto* button = qobject_cast<const QToolButton*>(widget); button && button->menu())
            checkActions(widget, button->menu()->actions(), faults);
    }
    return faults;
}

// A tool button that opens its menu at once and shows a text: the style
// draws the menu's arrow in the button's lower corner, under the text's end
// (a push button keeps the arrow beside its text), unless the button paints
// itself or hides the arrow.
bool drawsArrowUnderText(const QWidget* widget)
{
    const auto* tool = qobject_cast<const QToolButton*>(widget);
    if (!tool || !tool->menu() || tool->popupMode() != QToolButton::InstantPopup || tool->text().isEmpty()
        || tool->inherits("Styles::StyledMenuButton") || tool->styleSheet().contains(QLatin1String("menu-indicator")))
        return false;
    return tool->toolButtonStyle() != Qt::ToolButtonIconOnly || tool->icon().isNull();
}

QStringList layoutFaults(const QWidget* window)
{
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        if (const int missing = missingWidth(widget))
            faults << QStringLiteral("%1: its text needs %2 px more").arg(pathOf(widget)).arg(missing);
        QWidget* parent = widget->parentWidget();
        if (!parent || scrolls(widget, window) || qobject_cast<QAbstractScrollArea*>(parent))
            continue;
        if (!QRect(QPoint(), parent->size()).contains(widget->geometry()))
            faults << QStringLiteral("%1: at %2,%3 %4x%5, outside its parent's %6x%7")
                          .arg(pathOf(widget))
                          .arg(widget->x())
                          .arg(widget->y())
                          .arg(widget->width())
                          .arg(widget->height())
                          .arg(parent->width())
                          .arg(parent->height());
        if (!isControl(widget))
            continue;
        bool after = false;
        for (QObject* child : parent->children()) {
            if (child == widget) {
                after = true;
                continue;
            }
            auto* sibling = qobject_cast<QWidget*>(child);
            if (!after || !sibling || sibling->isWindow() || !sibling->isVisibleTo(window) || !isControl(sibling))
                continue;
            if (widget->geometry().intersects(sibling->geometry()))
                faults << QStringLiteral("%1 overlaps %2").arg(pathOf(widget), pathOf(sibling));
        }
    }
    return faults;
}

QStringList arrowsUnderText(const QWidget* window)
{
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isVisibleTo(window) && !widget->isWindow() && drawsArrowUnderText(widget))
            faults << QStringLiteral("%1: draws its menu's arrow under its text").arg(pathOf(widget));
    }
    return faults;
}

QStringList cutLines(const QWidget* window)
{
    QStringList faults;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window) || widget->isWindow())
            continue;
        if (const int missing = missingHeight(widget))
            faults << QStringLiteral("%1: its lines need %2 px more height").arg(pathOf(widget)).arg(missing);
    }
    return faults;
}

} // namespace WindowAudit
