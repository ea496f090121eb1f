#include "Views/Platform/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace Views {

namespace {

QMessageBox::Icon iconFor(ModalAlert::Style style)
{
    switch (style) {
    case ModalAlert::Style::Informational:
        return QMessageBox::Information;
    case ModalAlert::Style::Warning:
        return QMessageBox::Warning;
    case ModalAlert::Style::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void MessageBoxAlertPresenter::runModal(const ModalAlert& alert)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QApplication::applicationDisplayName());
    box.setIcon(iconFor(alert.style));
    // Reasons and messages carry error texts from outside; never rich text.
    box.setTextFormat(Qt::PlainText);
    box.setText(alert.message);
    if (!alert.informativeText.isEmpty())
        box.setInformativeText(alert.informativeText);
    QPushButton* button = box.addButton(alert.button, QMessageBox::AcceptRole);
    box.setDefaultButton(button);
    box.setEscapeButton(button);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

} // namespace Views
