#pragma once

#include "Screens/Main/Models/BatchTranscribe.h"

#include <QPointer>
#include <QWidget>

// The batch export's question about a file that already exists, as a modal
// message box over `parent`: "Overwrite" or "Skip"; closing it any other way
// skips.
class MessageBoxConflictAsker final : public Model::BatchTranscribe::ConflictAsker {
public:
    explicit MessageBoxConflictAsker(QWidget* parent);

    Model::BatchTranscribe::FileConflictResolution ask(const QUrl& destination) override;

    // The informative text for a file named `name`.
    static QString informativeText(const QString& name);

private:
    QPointer<QWidget> m_parent;
};
