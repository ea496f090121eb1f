#pragma once

#include "Store/Model/JobCategory.h"
#include "Store/Model/JobMediaKind.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace Store {

// An immutable summary of a stored job at one revision, published by its
// store after every change. `dir` and `meta` are the directory the store has
// open and its record file there, which is where the job's files are,
// whatever addresses the record itself still carries.
struct JobSnapshot {
    QString id;
    QUrl dir;
    QUrl meta;
    JobCategory category = JobCategory::standard;
    std::optional<QString> name;
    QDateTime timestamp;
    QDateTime modified;
    bool isTranscoded = false;
    bool isTranscribed = false;
    // A transcription run ended with the process that ran it (killed or
    // quit) and none has begun since.
    bool isInterrupted = false;
    bool isPinned = false;
    std::optional<QUrl> downloadedURL;
    std::optional<QUrl> shareLinkURL;
    std::optional<QDateTime> shareLinkExpiry;
    std::optional<QString> meetingURL;
    std::optional<QString> meetingService;
    bool hasSegments = false;
    // Seconds: the longest measured duration among the job's originals.
    std::optional<double> duration;
    JobMediaKind mediaKind = JobMediaKind::audio;
    std::uint64_t revision = 0;
    // The message of the store's last failed write of the record, until a
    // later write succeeds: while it is set, the changes this snapshot shows
    // are not all on disk, and the store tries again with the next change.
    std::optional<QString> writeError;

    friend bool operator==(const JobSnapshot&, const JobSnapshot&) = default;
};

} // namespace Store
