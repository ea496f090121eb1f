#pragma once

#include "Store/Files/JobFolder.h"
#include "Store/Files/LinkableArtefact.h"
#include "Store/Model/ArtefactKind.h"
#include "Store/Model/ArtefactLocation.h"
#include "Store/Model/Link.h"
#include "Store/Model/StoredArtefact.h"
#include "Store/Store/ArtefactStore.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <mutex>
#include <optional>

namespace Store {

// The one component that names, creates, lists, links and measures the media
// files of one job directory. It keeps no artefacts in memory: an artefact is
// its metadata file, read again whenever it is needed, and every metadata
// write of the directory goes through the manager's one saver, replacing the
// file in one step.
//
// An actor: its operations run one at a time (a lock stands in for the
// executor, since the manager holds no state of its own to confine). They
// block on file work, so callers run them off the main thread.
//
// Addresses read from metadata files are resolved inside the job directory
// (JobFolder); one that would lead out of it is refused with
// Store::Errors::outsideJobDirectory.
class ArtefactManager final : public ArtefactStore, public std::enable_shared_from_this<ArtefactManager> {
public:
    // Writes metadata files, one at a time, each whole and atomically.
    class Saver {
    public:
        void save(const StoredArtefact::Meta& meta, const QString& path);

    private:
        std::mutex m_mutex;
    };

    static std::shared_ptr<ArtefactManager> make(const JobFolder& folder);

    ArtefactManager(const ArtefactManager&) = delete;
    ArtefactManager& operator=(const ArtefactManager&) = delete;

    const JobFolder& folder() const { return m_folder; }

    // A new artefact of `kind`: its metadata file is written, its media file
    // is left to the caller to write at `binary`.
    LinkableArtefact newArtefact(const ArtefactKind& kind, const QString& name, const QString& ext) override;
    // A new artefact cut from `source` at `location`, linked both ways: from
    // the new one under "source", from the source under the kind's label.
    LinkableArtefact newArtefact(const ArtefactKind& kind, const QString& name, const QString& ext,
        const ArtefactLocation& location, const LinkableArtefact& source) override;
    // The converted audio ("tc_<id>.wav") of `artefact`, linked both ways:
    // "transcodings" from the artefact, "original" back to it.
    LinkableArtefact newTranscoding(const LinkableArtefact& artefact) override;
    LinkableArtefact newTranscoding(const LinkableArtefact& artefact, const QString& name);

    // The artefacts whose metadata files are named by the kind's label and
    // "_", in creation order. A metadata file that cannot be read is left out
    // with a log line.
    QList<LinkableArtefact> all(const ArtefactKind& kind) override;
    QList<LinkableArtefact> originals() override;

    // What `artefact` was made from: its "original", else the original of its
    // "source", else itself as its metadata file holds it.
    LinkableArtefact original(const LinkableArtefact& artefact);

    // Adds `to` under the link's label in the metadata file of `from`, as that
    // file holds it now: nothing else of the file changes.
    void link(const LinkableArtefact& from, const LinkableArtefact& to, const Link& as);
    std::optional<LinkableArtefact> link(const SingleLink& link, const LinkableArtefact& artefact);
    QList<LinkableArtefact> link(const ListLink& link, const LinkableArtefact& artefact);

    // Seconds, or nothing for an address that is no existing local file or
    // media without a duration. Throws `Media::ProbeLimitError` for a file
    // that could not be probed within the limits: a medium that keeps the
    // probe reading without end is refused rather than waited for.
    static std::optional<double> calculateDuration(const QUrl& url);
    // `artefact` (just created, without links) with its measured duration,
    // written to its metadata file.
    StoredArtefact calculateDurationAndUpdate(const StoredArtefact& artefact);

    StoredArtefact newStoredArtefact(const ArtefactKind& kind, const QString& name, const QString& ext,
        const QString& alternate, const std::optional<ArtefactLocation>& location, std::optional<double> offset);
    // The same, with the name as alternate.
    StoredArtefact newStoredArtefact(const ArtefactKind& kind, const QString& name, const QString& ext,
        const std::optional<ArtefactLocation>& location, std::optional<double> offset);
    StoredArtefact newStoredTranscoding(const LinkableArtefact& artefact, const QString& name);

    // A record of the job record (an original) as an artefact of this
    // directory.
    LinkableArtefact linkable(const StoredArtefact& stored);
    // The artefact whose metadata file an address read from the job's files
    // names, such as a segment's source.
    LinkableArtefact artefactAt(const QUrl& metaAddress);

private:
    explicit ArtefactManager(JobFolder folder);

    StoredArtefact::Meta readMeta(const QString& path) const;
    LinkableArtefact fromMetaFile(const QString& path);
    LinkableArtefact make(const StoredArtefact& record, const QString& binaryPath, const QString& metaPath);

    StoredArtefact newStoredArtefactLocked(const ArtefactKind& kind, const QString& name, const QString& ext,
        const QString& alternate, const std::optional<ArtefactLocation>& location, std::optional<double> offset,
        QString* binaryPath, QString* metaPath);
    StoredArtefact newStoredTranscodingLocked(
        const LinkableArtefact& artefact, const QString& name, QString* binaryPath, QString* metaPath);
    void linkLocked(const LinkableArtefact& from, const LinkableArtefact& to, const Link& as);
    QList<QUrl> linkedAddresses(const LinkableArtefact& artefact, const QString& label) const;
    std::optional<LinkableArtefact> followLocked(const QString& label, const LinkableArtefact& artefact);

    const JobFolder m_folder;
    Saver m_saver;
    std::mutex m_mutex;
};

} // namespace Store
