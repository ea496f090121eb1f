#include "Views/Components/SidebarWidgets.h"

#include "Views/Styles/Symbols.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>

namespace SidebarWidgets {

QLabel* headline(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* sectionHeadline(const QString& text, QWidget* parent)
{
    QLabel* label = headline(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QToolButton* symbolButton(const QString& name, const QString& symbol, const QString& tip, int iconSize, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(Styles::symbolIcon(symbol, button->style()));
    button->setIconSize(QSize(iconSize, iconSize));
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace SidebarWidgets
