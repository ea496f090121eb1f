#include "Models/Export/ExportMenuJob.h"

#include "Models/Document/Document.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Store/Files/LinkableJob.h"

#include <QCoreApplication>

namespace ExportMenuJob {

ExportMenuModel::Job of(const std::shared_ptr<Model::TranscribeJob>& job)
{
    const std::weak_ptr<Model::TranscribeJob> weak = job;
    ExportMenuModel::Job menuJob;
    menuJob.id = job->id();
    menuJob.audio = job->audio();
    menuJob.title = [weak] {
        const auto job = weak.lock();
        return job && job->name() ? job->name()->title() : QString();
    };
    menuJob.sources = [weak] {
        QList<ExportMenuModel::SourceFile> sources;
        if (const auto job = weak.lock()) {
            for (const Store::LinkableArtefact& artefact : job->originals())
                sources.append({artefact.binaryPath(), artefact.ext()});
        }
        return sources;
    };
    menuJob.savePackage = [weak]() -> QFuture<bool> {
        if (const auto job = weak.lock())
            return savePackage(job);
        return QtFuture::makeReadyFuture(false);
    };
    menuJob.setSaved = [weak](bool saved) {
        if (const auto job = weak.lock())
            job->setSaved(saved);
    };
    return menuJob;
}

QFuture<bool> savePackage(const std::shared_ptr<Model::TranscribeJob>& job)
{
    QList<std::optional<double>> offsets;
    for (const Store::LinkableArtefact& artefact : job->originals())
        offsets.append(artefact.offset());
    return job->store()->job().then(QCoreApplication::instance(), [job, offsets](const Store::LinkableJob& record) {
        QList<QUrl> sources;
        for (const Store::LinkableArtefact& artefact : record.originals())
            sources.append(artefact.binary());
        Document document(job->name() ? job->name()->title() : QString(), sources, offsets,
            job->model() ? job->model()->id() : QString(), job->language(), job->downloadedURL(), std::nullopt,
            std::nullopt, *job->transcript());
        return document.save();
    });
}

} // namespace ExportMenuJob
