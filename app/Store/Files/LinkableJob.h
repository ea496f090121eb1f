#pragma once

#include "Store/Files/JobFolder.h"
#include "Store/Files/LinkableArtefact.h"
#include "Store/Files/LinkableSegment.h"
#include "Store/Files/LinkableTag.h"
#include "Store/Model/JobCategory.h"
#include "Store/Model/StoredJob.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace Store {

class ArtefactManager;

// The read-only view of a stored job: the record's fields, its speaker tags,
// and its segments each joined to its source artefact. `dir` and `meta` are
// the directory the store has open and the record file in it.
//
// A value: it may be handed to any thread. Its artefacts carry out their
// links through the job's artefact manager. The placeholder store's sample
// job has no manager: it has no segments or originals, and its `dir` and
// `meta` are the record's.
class LinkableJob {
public:
    // The segments a build left out, and why the first was.
    struct Unjoined {
        qsizetype count = 0;
        QString firstError;
    };

    // Never fails: a segment whose source metadata file cannot be read (or is
    // refused) is left out of `segments`, though it stays in the record.
    // Without `artefacts` no segment is joined to a source and all are left
    // out. What was left out is told in `unjoined` when given (the store
    // reports it once while the job is open), else logged in one line.
    static LinkableJob build(
        const std::shared_ptr<ArtefactManager>& artefacts, StoredJob stored, Unjoined* unjoined = nullptr);

    const QList<LinkableSegment>& segments() const { return m_segments; }
    const QList<LinkableTag>& tags() const { return m_tags; }
    const std::shared_ptr<ArtefactManager>& artefacts() const { return m_artefacts; }
    const StoredJob& stored() const { return m_stored; }

    const QString& id() const { return m_stored.id; }
    QUrl dir() const;
    QUrl meta() const;
    const QList<StoredInput>& inputs() const { return m_stored.inputs; }
    // Made anew at each call. An original whose files would lie outside the
    // job directory is left out, with a log line.
    QList<LinkableArtefact> originals() const;
    const QDateTime& timestamp() const { return m_stored.timestamp; }
    const QDateTime& modified() const { return m_stored.modified; }
    JobCategory category() const { return m_stored.category; }
    const std::optional<QString>& name() const { return m_stored.name; }
    bool isTranscribed() const { return m_stored.isTranscribed; }
    bool isPinned() const { return m_stored.isPinned; }
    const std::optional<QUrl>& downloadedURL() const { return m_stored.downloadedURL; }
    const StoredVoiceModel& voiceModel() const { return m_stored.voiceModel; }
    const StoredLanguage& language() const { return m_stored.language; }

private:
    LinkableJob(std::shared_ptr<ArtefactManager> artefacts, StoredJob stored);

    QList<LinkableSegment> m_segments;
    QList<LinkableTag> m_tags;
    std::shared_ptr<ArtefactManager> m_artefacts;
    StoredJob m_stored;
};

} // namespace Store
