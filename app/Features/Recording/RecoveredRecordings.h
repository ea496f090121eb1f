#pragma once

#include "Models/ShownJob/ShownJob.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class Settings;

namespace Model {
class WaitingFiles;
}

namespace Recording {

class Screen;

// The recordings a crash or a failed stop left behind, as the user is told
// about them at the next start: each stays offered until the user opens it
// as a job, looks at it in its folder or closes the offer, so none is lost
// to a second crash and none becomes two jobs.
class RecoveredRecordings final : public QObject {
    Q_OBJECT

public:
    using Reveal = std::function<void(const QList<QUrl>&)>;

    // `folder` is where recordings are written; empty `reveal` shows files
    // in the desktop's file manager; `waiting` is where files wait for the
    // job on screen (one of its own, in memory, when none).
    RecoveredRecordings(Recording::Screen& model, Settings& settings, QString folder, Reveal reveal = {},
        Model::WaitingFiles* waiting = nullptr, QObject* parent = nullptr);
    ~RecoveredRecordings() override;

    // The files still to offer, oldest name first.
    QStringList pending() const;

    // Makes `file` a recording job as Done makes one and puts it on screen;
    // it is settled once the job exists, and kept on offer when it fails.
    // While a job works on screen (or another file is on its way there) it
    // waits for it instead, settled at once: the queue keeps it across a
    // quit, and it becomes a job in its turn.
    void open(const QString& file);
    void showInFolder(const QString& file);
    // The user closed the offer: the file stays in its folder, unoffered.
    void dismiss(const QString& file);

    static QString title() { return tr("Recording Saved"); }
    static QString text() { return tr("A recording was saved after an unexpected stop."); }
    // Where the file is, in the words the offer shows.
    static QString detail(const QString& file);

Q_SIGNALS:
    // The job made from `file` is on screen.
    void opened(const QString& file);

private:
    Recording::Screen& m_model;
    Settings& m_settings;
    QString m_folder;
    Reveal m_reveal;
    std::unique_ptr<Model::WaitingFiles> m_ownWaiting;
    Model::WaitingFiles* m_waiting = nullptr;
};

} // namespace Recording
