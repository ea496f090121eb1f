#include "Views/Platform/AccessibleComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace Views {

namespace {

QAccessibleInterface* makeInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String("QComboBox") && object && object->isWidgetType())
        return new AccessibleComboBox(static_cast<QComboBox*>(object));
    return nullptr;
}

} // namespace

AccessibleComboBox::AccessibleComboBox(QComboBox* box)
    : QAccessibleWidget(box, QAccessible::ComboBox)
{
}

void AccessibleComboBox::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(&makeInterface);
        return true;
    }();
    (void)installed;
}

QComboBox* AccessibleComboBox::box() const
{
    return static_cast<QComboBox*>(object());
}

QString AccessibleComboBox::text(QAccessible::Text t) const
{
    const QString choice = box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text() : box()->currentText();
    switch (t) {
    case QAccessible::Name: {
        // The widget's accessible name, else its label's text.
        const QString name = QAccessibleWidget::text(t);
        return name.isEmpty() ? choice : name;
    }
    case QAccessible::Value:
        return choice;
    default:
        return QAccessibleWidget::text(t);
    }
}

int AccessibleComboBox::childCount() const
{
    return box()->view() ? 1 : 0;
}

QAccessibleInterface* AccessibleComboBox::child(int index) const
{
    if (index == 0 && box()->view())
        return QAccessible::queryAccessibleInterface(box()->view());
    return nullptr;
}

int AccessibleComboBox::indexOfChild(const QAccessibleInterface* child) const
{
    return child && box()->view() && child->object() == box()->view() ? 0 : -1;
}

QStringList AccessibleComboBox::actionNames() const
{
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
}

void AccessibleComboBox::doAction(const QString& actionName)
{
    if (actionName == showMenuAction() || actionName == pressAction()) {
        if (box()->view() && box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

} // namespace Views
