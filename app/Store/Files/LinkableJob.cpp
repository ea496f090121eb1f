/*
 * Builds the job view by looking up each segment's source through the artefact manager and pairing
 * the two. Tags and segments are gathered once, in build, while originals and the directory
 * addresses are worked out at each call. A source or original that throws costs the view that
 * entry, not the whole job.
 */
#include "Store/Files/LinkableJob.h"

#include "Store/Files/ArtefactManager.h"

#include <QHash>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcJobView, "orvanta.Store.Files")
}

namespace Store {

LinkableJob::LinkableJob(std::shared_ptr<ArtefactManager> artefacts, StoredJob stored)
    : m_artefacts(std::move(artefacts))
    , m_stored(std::move(stored))
{
}

LinkableJob LinkableJob::build(const std::shared_ptr<ArtefactManager>& artefacts, StoredJob stored, Unjoined* unjoined)
{
    LinkableJob job(artefacts, std::move(stored));

    // Done before the manager is looked at, so a job without one still has its tags.
    for (const StoredTag& tag : job.m_stored.tags)
        job.m_tags.append(LinkableTag(tag));

    if (!artefacts)
        return job;

    // Each source metadata file is read once, however many segments name it,
    // whether it can be read or not.
    QHash<QUrl, std::optional<LinkableArtefact>> sources;
    Unjoined leftOut;
    for (const StoredSegment& segment : job.m_stored.segments) {
        auto found = sources.constFind(segment.source);
        if (found == sources.constEnd()) {
            std::optional<LinkableArtefact> source;
            try {
                source = artefacts->artefactAt(segment.source);
            } catch (const std::exception& error) {
                // Later errors are dropped; the report names the first one beside the full count.
                if (leftOut.firstError.isEmpty())
                    leftOut.firstError = QString::fromUtf8(error.what());
            }
            found = sources.insert(segment.source, source);
        }
        // Counts segments, not files: three segments naming one unreadable source add 3, though
        // the file was tried once.
        if (!*found) {
            ++leftOut.count;
            continue;
        }
        job.m_segments.append(LinkableSegment(segment, **found));
    }
    // Overwrites the caller's struct even when nothing was left out, so a reused one keeps no old
    // count.
    if (unjoined)
        *unjoined = leftOut;
    else if (leftOut.count > 0)
        qCWarning(lcJobView).noquote() << QStringLiteral("%1 segment(s) of job %2 are left out of the job view: %3")
                                              .arg(leftOut.count)
                                              .arg(job.m_stored.id, leftOut.firstError);
    return job;
}

QUrl LinkableJob::dir() const
{
    // For a staging folder this is its home address, not the path where the files are being made.
    return m_artefacts ? m_artefacts->folder().url() : m_stored.dir;
}

QUrl LinkableJob::meta() const
{
    return m_artefacts ? m_artefacts->folder().recordUrl() : m_stored.meta;
}

QList<LinkableArtefact> LinkableJob::originals() const
{
    QList<LinkableArtefact> originals;
    if (!m_artefacts)
        return originals;
    for (const StoredArtefact& original : m_stored.originals) {
        // Caught per original, so one that is refused does not lose the others.
        try {
            originals.append(m_artefacts->linkable(original));
        } catch (const std::exception& error) {
            qCWarning(lcJobView) << "Original of job" << m_stored.id << "left out:" << error.what();
        }
    }
    return originals;
}

} // namespace Store
