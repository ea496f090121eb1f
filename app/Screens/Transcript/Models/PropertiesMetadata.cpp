/*
 * Condenses a stored job into the facts the properties sidebar shows, and decides whether it lists
 * speakers. Values are copied out of the record, so later changes to the job don't show until it
 * is read again.
 */
#include "Screens/Transcript/Models/PropertiesMetadata.h"

#include "Models/TrascribeJob/Transcript/Tag.h"
#include "Store/Model/StoredJob.h"

#include <algorithm>

namespace TranscriptView {

PropertiesMetadata PropertiesMetadata::from(const Store::StoredJob& job)
{
    PropertiesMetadata metadata;
    metadata.createdDate = job.timestamp;
    metadata.modifiedDate = job.modified;
    for (const auto& original : job.originals) {
        // An original without a duration is skipped: 60, none and 90 give 90.
        if (original.duration && (!metadata.audioDuration || *original.duration > *metadata.audioDuration))
            metadata.audioDuration = original.duration;
    }
    // A download job without an address falls through to its inputs.
    if (job.category == Store::JobCategory::download && job.downloadedURL) {
        metadata.sourceInfo = SourceInfo::url(*job.downloadedURL);
        return metadata;
    }
    QList<QUrl> origins;
    for (const auto& input : job.inputs)
        origins.append(input.origin);
    if (!origins.isEmpty())
        metadata.sourceInfo = SourceInfo::files(std::move(origins));
    return metadata;
}

bool hasSpeakers(const QList<std::shared_ptr<Model::Tag>>& tags)
{
    return std::any_of(tags.cbegin(), tags.cend(), [](const auto& tag) { return tag && !tag->isUnknown(); });
}

} // namespace TranscriptView
