#include "Features/Recording/Views/RecordingPanelView/MessageBoxDeleteAsker.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace MeetingRecording {

namespace {

QWidget* mainWindow()
{
    QWidget* first = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isWindow() || widget->windowType() == Qt::Tool || !widget->isVisible())
            continue;
        if (qobject_cast<QMainWindow*>(widget))
            return widget;
        if (!first)
            first = widget;
    }
    return first;
}

} // namespace

void MessageBoxDeleteAsker::ask(std::function<void(bool confirmed)> answer)
{
    QWidget* parent = mainWindow();
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Do you want to delete this recording?"),
        QStringLiteral("Do you want to delete this recording?"), QMessageBox::NoButton, parent);
    box->setInformativeText(QStringLiteral("This will permanently delete the current recording."));
    QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(remove);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box,
        [box, remove, answer] { answer(box->clickedButton() == remove); });
    box->open();
}

} // namespace MeetingRecording
