#pragma once

#include "Screens/Transcript/Models/SourceInfo.h"

#include <QDateTime>
#include <QList>

#include <memory>
#include <optional>

namespace Store {
struct StoredJob;
}

namespace Model {
class Tag;
}

namespace TranscriptView {

// The few facts of the properties sidebar that come from the stored job
// record, read once each time the sidebar comes on screen.
struct PropertiesMetadata {
    std::optional<double> audioDuration;
    std::optional<QDateTime> createdDate;
    std::optional<QDateTime> modifiedDate;
    std::optional<SourceInfo> sourceInfo;

    // The longest original's duration; a download job's address, else its
    // inputs' origins in input order, else no source.
    static PropertiesMetadata from(const Store::StoredJob& job);

    friend bool operator==(const PropertiesMetadata&, const PropertiesMetadata&) = default;
};

// Whether the job has a speaker other than the unassigned one ("Unknown",
// compared exactly), which decides whether the sidebar lists speakers.
bool hasSpeakers(const QList<std::shared_ptr<Model::Tag>>& tags);

} // namespace TranscriptView
