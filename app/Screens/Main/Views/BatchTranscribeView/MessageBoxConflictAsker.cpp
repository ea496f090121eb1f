/*
 * Asks in a blocking message box whether an existing file may be overwritten, and turns the button
 * clicked into the batch's answer.
 */
#include "Screens/Main/Views/BatchTranscribeView/MessageBoxConflictAsker.h"

#include <QMessageBox>
#include <QPushButton>

MessageBoxConflictAsker::MessageBoxConflictAsker(QWidget* parent)
    : m_parent(parent)
{
}

// Returns plain text with the name as it is; `ask` does the escaping.
QString MessageBoxConflictAsker::informativeText(const QString& name)
{
    return QStringLiteral("A file named '") + name
        + QStringLiteral("' already exists in this location. What would you like to do?");
}

Model::BatchTranscribe::FileConflictResolution MessageBoxConflictAsker::ask(const QUrl& destination)
{
    QMessageBox box(m_parent);
    box.setIcon(QMessageBox::Warning);
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("File Already Exists"));
    // Rich text with the name escaped: a name that looks like markup is shown
    // as it is.
    box.setInformativeText(
        QStringLiteral("<p>") + informativeText(destination.fileName()).toHtmlEscaped() + QStringLiteral("</p>"));
    QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::AcceptRole);
    QPushButton* skip = box.addButton(QStringLiteral("Skip"), QMessageBox::RejectRole);
    // Enter, Escape and the window's close button all lead to "Skip", so overwriting takes a
    // deliberate choice.
    box.setDefaultButton(skip);
    box.setEscapeButton(skip);
    box.exec();
    // Compares with "Overwrite" alone, so whatever else ends the box counts as a skip.
    return box.clickedButton() == overwrite ? Model::BatchTranscribe::FileConflictResolution::overwrite
                                            : Model::BatchTranscribe::FileConflictResolution::skip;
}
