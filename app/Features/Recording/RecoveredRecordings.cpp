#include "Features/Recording/RecoveredRecordings.h"

#include "Features/History/Models/Model.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Models/Document/Document.h"
#include "Models/ShownJob/WaitingFiles.h"
#include "Features/Recording/Models/Screen.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace Recording {

namespace {

Q_LOGGING_CATEGORY(lcRecovered, "Recording.Recovered")

} // namespace

RecoveredRecordings::RecoveredRecordings(Recording::Screen& model, Settings& settings, QString folder, Reveal reveal,
    Model::WaitingFiles* waiting, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_folder(std::move(folder))
    , m_reveal(reveal ? std::move(reveal) : Reveal(&Document::revealFilesInFileManager))
    , m_ownWaiting(waiting ? nullptr : std::make_unique<Model::WaitingFiles>(model, settings, QString()))
    , m_waiting(waiting ? waiting : m_ownWaiting.get())
{
}

RecoveredRecordings::~RecoveredRecordings() = default;

QStringList RecoveredRecordings::pending() const
{
    if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
        return {};
    return FileWriter::recovered(m_folder);
}

QString RecoveredRecordings::detail(const QString& file)
{
    const QFileInfo info(file);
    return tr("\"%1\" is in %2.").arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()));
}

void RecoveredRecordings::open(const QString& file)
{
    if (!QFileInfo(file).isFile()) {
        FileWriter::settleRecovered(file);
        m_model.alert().show(title(), tr("The recording %1 is no longer there.").arg(QDir::toNativeSeparators(file)));
        return;
    }
    const Model::WaitingFiles::Entry entry{QUrl::fromLocalFile(file), Store::JobCategory::recording};
    if (m_waiting->mustWait()) {
        // Taking the screen now would leave the job there half-done.
        FileWriter::settleRecovered(file);
        m_waiting->add(entry);
        qCInfo(lcRecovered, "The recovered recording %s waits for the job on screen", qUtf8Printable(file));
        return;
    }
    qCInfo(lcRecovered, "The recovered recording %s becomes a job", qUtf8Printable(file));
    Recording::Screen* model = &m_model;
    QPointer<RecoveredRecordings> self(this);
    m_waiting->open(entry).then(this, [model, self, file](const Model::WaitingFiles::Opening& opening) {
        if (!opening.made) {
            qCWarning(lcRecovered, "The recovered recording %s becomes no job: %s", qUtf8Printable(file),
                qUtf8Printable(opening.reason));
            model->alert().show(title(),
                tr("The recording could not be opened (%1). It stays in %2 and is offered again at the next start.")
                    .arg(opening.reason, QDir::toNativeSeparators(file)));
            return;
        }
        // The job exists on disk now: from here on the history lists it, so
        // it is offered no more.
        FileWriter::settleRecovered(file);
        if (History::Model* history = model->history())
            history->load();
        if (self)
            Q_EMIT self->opened(file);
    });
}

void RecoveredRecordings::showInFolder(const QString& file)
{
    FileWriter::settleRecovered(file);
    m_reveal({QUrl::fromLocalFile(file)});
}

void RecoveredRecordings::dismiss(const QString& file) { FileWriter::settleRecovered(file); }

} // namespace Recording
