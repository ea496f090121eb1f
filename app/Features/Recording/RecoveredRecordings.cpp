#include "Features/Recording/RecoveredRecordings.h"

#include "Features/History/Models/Model.h"
#include "Features/Recording/Services/FileWriter.h"
#include "Models/Document/Document.h"
#include "Models/ShownJob/JobMaking.h"
#include "Features/Recording/Models/Screen.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

namespace Recording {

namespace {

Q_LOGGING_CATEGORY(lcRecovered, "Recording.Recovered")

} // namespace

RecoveredRecordings::RecoveredRecordings(
    Recording::Screen& model, Settings& settings, QString folder, Reveal reveal, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_settings(settings)
    , m_folder(std::move(folder))
    , m_reveal(reveal ? std::move(reveal) : Reveal(&Document::revealFilesInFileManager))
{
}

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
    qCInfo(lcRecovered, "The recovered recording %s becomes a job", qUtf8Printable(file));
    Model::JobFactory::Request request;
    request.category = Store::JobCategory::recording;
    request.inputs = {QUrl::fromLocalFile(file)};
    Recording::Screen* model = &m_model;
    Settings* settings = &m_settings;
    QPointer<RecoveredRecordings> self(this);
    Model::whenMade(
        model, [model, settings, request] { return model->jobs().make(request, *settings); },
        [model, self, file](Model::ShownJobPtr job) {
            // The job exists on disk now: from here on the history lists it,
            // so it is offered no more.
            FileWriter::settleRecovered(file);
            model->setCurrentJob(std::move(job));
            if (History::Model* history = model->history())
                history->load();
            if (self)
                Q_EMIT self->opened(file);
        },
        [model, file](const QString& why) {
            qCWarning(lcRecovered, "The recovered recording %s becomes no job: %s", qUtf8Printable(file),
                qUtf8Printable(why));
            model->alert().show(title(),
                tr("The recording could not be opened (%1). It stays in %2 and is offered again at the next start.")
                    .arg(why, QDir::toNativeSeparators(file)));
        });
}

void RecoveredRecordings::showInFolder(const QString& file)
{
    FileWriter::settleRecovered(file);
    m_reveal({QUrl::fromLocalFile(file)});
}

void RecoveredRecordings::dismiss(const QString& file) { FileWriter::settleRecovered(file); }

} // namespace Recording
