#pragma once

#include <QAccessibleWidget>

class QComboBox;

namespace Views {

// A combo box as a screen reader meets it: named by its accessible name or
// the label it is the buddy of, its current choice as its value. Qt's own
// interface names a combo box by its current choice on this desktop, so a
// reader says "English, combo box" instead of "Language, combo box";
// without a name or label the box is named by its choice, as before.
class AccessibleComboBox : public QAccessibleWidget {
public:
    explicit AccessibleComboBox(QComboBox* box);

    // The factory Qt asks before its own; installed once.
    static void install();

    QString text(QAccessible::Text t) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

private:
    QComboBox* box() const;
};

} // namespace Views
