#pragma once

#include "Store/Files/ArtefactManager.h"
#include "Store/Files/JobFolder.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"
#include "Store/Model/JobCategory.h"
#include "Store/Model/JobMediaKind.h"
#include "Store/Model/JobSnapshot.h"
#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace Store {

// The store of one job directory: its record ("job.plist") in memory and the
// job's artefact manager. A store is made by opening an existing directory or
// by creating a new job, and is shared: the registry hands out the one store
// of a directory and holds it weakly.
//
// The store works in the directory it was opened from or created in: the
// record is read from and written to "job.plist" there, never to the
// addresses the record carries, so a copied or moved job directory is a job
// of its own.
//
// Opening and creating block on file work; callers run them off the main
// thread.
class FilesJobStore {
public:
    // Writes job records, one at a time, each whole and atomically.
    class Saver {
    public:
        void save(const StoredJob& record, const QString& path);

    private:
        std::mutex m_mutex;
    };

    // Opens the job in `directory`: reads and decodes its "job.plist" (binary
    // or XML). Throws the read or decode error; nothing is written.
    static std::shared_ptr<FilesJobStore> open(
        const QString& directory, const VoiceModelCatalogue& catalogue = *VoiceModelCatalogue::shared());

    // Creates a new job directory in `root` (named by the job's new id) for
    // the media files `inputs`, copies each existing one in as an original
    // and writes the first record. The name is `name`, else the base name of
    // a single input. Throws Store::Errors (the directory could not be made,
    // an input could not be taken in) or the error of a write; on any failure
    // the new directory is removed again.
    static std::shared_ptr<FilesJobStore> create(JobCategory category, const QList<QUrl>& inputs, const QString& root,
        const std::optional<QList<double>>& offsets, const InputVoiceModel& model, const InputLangauge& language,
        const std::optional<QString>& name = std::nullopt);

    // The same for a job opened from a document package: `origin` is its only
    // input and is not copied; the media files `originals` are copied in. The
    // name is the origin's base name.
    static std::shared_ptr<FilesJobStore> create(JobCategory category, const QUrl& origin, const QList<QUrl>& originals,
        const QString& rootDir, const std::optional<QList<double>>& offsets, const InputVoiceModel& model,
        const InputLangauge& language);

    FilesJobStore(const FilesJobStore&) = delete;
    FilesJobStore& operator=(const FilesJobStore&) = delete;

    const JobFolder& folder() const { return m_folder; }
    QString directory() const { return m_folder.path(); }

    JobSnapshot currentJobSnapshot() const;
    // The job's view at the current revision.
    LinkableJob job() const;
    const std::shared_ptr<ArtefactManager>& artefacts() const { return m_artefacts; }

    // One input record per address, in order: its base name, its extension
    // (empty when it has none) and the address itself.
    static QList<StoredInput> toInputs(const QList<QUrl>& urls);
    // Copies every input whose file exists into the job directory as an
    // original ("or_<id>.<ext>" beside "or_<id>_<ext>.plist") with its
    // measured duration, in input order; inputs whose file is missing are
    // passed over. Offset i belongs to input i. Throws Store::Errors::inputError
    // or the error of a metadata write.
    static QList<StoredArtefact> toOriginals(
        ArtefactManager& artefacts, const QList<StoredInput>& inputs, const std::optional<QList<double>>& offsets);
    // Package, video or audio, by the first input whose extension decides.
    static JobMediaKind mediaKind(const StoredJob& record);
    static JobSnapshot makeSnapshot(const StoredJob& record, std::uint64_t revision, const JobFolder& folder);

private:
    FilesJobStore(JobFolder folder, StoredJob stored, std::shared_ptr<ArtefactManager> artefacts);

    template <typename Fill>
    static std::shared_ptr<FilesJobStore> createJob(JobCategory category, const QString& root,
        const InputVoiceModel& model, const InputLangauge& language, Fill&& fill);

    const JobFolder m_folder;
    StoredJob m_stored;
    std::uint64_t m_revision = 1;
    std::uint64_t m_persistedRevision = 1;
    std::shared_ptr<ArtefactManager> m_artefacts;
    Saver m_saver;
};

} // namespace Store
