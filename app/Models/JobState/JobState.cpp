/*
 * Mirrors the stored state of one job as properties that signal their changes. The constructor
 * fills the fields from a first snapshot, and observe() then subscribes to the store, whose
 * snapshots go through apply(). That drops foreign and outdated ones and passes the rest to the
 * setters, which all go through assign() to compare, store and signal. icon() is computed on
 * demand from the fields, so the setters of its inputs must also raise iconChanged.
 */
#include "Models/JobState/JobState.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcJobState, "orvanta.JobState")

JobState::JobState(
    std::shared_ptr<Store::JobStore> store, const Store::JobSnapshot& snapshot, Model::Clock clock, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_id(snapshot.id)
    , m_category(snapshot.category)
    , m_createdDate(snapshot.timestamp)
    , m_name(new Model::JobName(snapshot, std::move(clock), this))
    , m_modifiedDate(snapshot.modified)
    , m_isPinned(snapshot.isPinned)
    , m_downloadedURL(snapshot.downloadedURL)
    , m_shareLinkURL(snapshot.shareLinkURL)
    , m_shareLinkExpiry(snapshot.shareLinkExpiry)
    , m_meetingURL(snapshot.meetingURL)
    , m_meetingService(snapshot.meetingService)
    , m_isTranscoded(snapshot.isTranscoded)
    , m_isTranscribed(snapshot.isTranscribed)
    , m_isInterrupted(snapshot.isInterrupted)
    , m_duration(snapshot.duration)
    , m_hasSegments(snapshot.hasSegments)
    , m_mediaKind(snapshot.mediaKind)
    , m_revision(snapshot.revision)
{
}

JobState::~JobState() = default;

void JobState::observe()
{
    // A second subscription would run apply() twice for each snapshot. The flag stays set when the
    // stream ends, so a later call does not subscribe again.
    if (m_observing)
        return;
    m_observing = true;
    // The stream ends with this object: destroying the receiver cancels it.
    m_store->observeJobSnapshots().onReceive(
        this, [this](const Store::JobSnapshot& snapshot) { apply(snapshot); },
        [this](std::exception_ptr error) {
            // A null error means that the stream ended normally, which is not logged.
            if (error)
                qCInfo(lcJobState).noquote() << "The snapshots of job" << m_id
                                             << "ended:" << Core::messageOf(error);
        });
}

void JobState::apply(const Store::JobSnapshot& snapshot)
{
    // The subscription names no job, so other jobs' snapshots are filtered out here. An equal
    // revision still passes: when holding revision 7, a snapshot with 6 is dropped, while 7 and 8
    // are applied.
    if (snapshot.id != m_id || snapshot.revision < m_revision)
        return;
    // The fields change one after another and each setter signals at once, so a directly connected
    // slot can read new values of the fields above and old ones of those below. The revision comes
    // first and is therefore current in all the later signals.
    setRevision(snapshot.revision);
    setModifiedDate(snapshot.modified);
    setIsPinned(snapshot.isPinned);
    setDownloadedURL(snapshot.downloadedURL);
    setShareLinkURL(snapshot.shareLinkURL);
    setShareLinkExpiry(snapshot.shareLinkExpiry);
    setMeetingURL(snapshot.meetingURL);
    setMeetingService(snapshot.meetingService);
    setIsTranscoded(snapshot.isTranscoded);
    setIsTranscribed(snapshot.isTranscribed);
    setIsInterrupted(snapshot.isInterrupted);
    setDuration(snapshot.duration);
    setHasSegments(snapshot.hasSegments);
    setMediaKind(snapshot.mediaKind);
    // The name keeps its own state and takes what it needs from the whole snapshot, after the
    // other fields are up to date.
    m_name->refresh(snapshot);
}

template <typename T>
void JobState::assign(T& field, const T& value, void (JobState::*changed)(), bool affectsIcon)
{
    // Equal values stay silent, so a repeated snapshot raises no signals from the setters.
    if (field == value)
        return;
    // Stored before the signal, so that slots reading the property get the new value.
    field = value;
    Q_EMIT(this->*changed)();
    // Raised once per changed input, even if the resulting icon is the same; one snapshot can
    // raise it several times.
    if (affectsIcon)
        Q_EMIT iconChanged();
}

void JobState::setModifiedDate(const QDateTime& value)
{
    assign(m_modifiedDate, value, &JobState::modifiedDateChanged);
}

void JobState::setIsPinned(bool value)
{
    assign(m_isPinned, value, &JobState::isPinnedChanged);
}

void JobState::setDownloadedURL(const std::optional<QUrl>& value)
{
    assign(m_downloadedURL, value, &JobState::downloadedURLChanged);
}

void JobState::setShareLinkURL(const std::optional<QUrl>& value)
{
    assign(m_shareLinkURL, value, &JobState::shareLinkURLChanged);
}

void JobState::setShareLinkExpiry(const std::optional<QDateTime>& value)
{
    assign(m_shareLinkExpiry, value, &JobState::shareLinkExpiryChanged);
}

void JobState::setMeetingURL(const std::optional<QString>& value)
{
    // The final true marks an input of icon(). A field that icon() starts to read needs it too, or
    // views keep showing the old icon. The category is also read there but is not updated by
    // apply().
    assign(m_meetingURL, value, &JobState::meetingURLChanged, true);
}

void JobState::setMeetingService(const std::optional<QString>& value)
{
    assign(m_meetingService, value, &JobState::meetingServiceChanged, true);
}

void JobState::setIsTranscoded(bool value)
{
    assign(m_isTranscoded, value, &JobState::isTranscodedChanged);
}

void JobState::setIsTranscribed(bool value)
{
    assign(m_isTranscribed, value, &JobState::isTranscribedChanged, true);
}

void JobState::setIsInterrupted(bool value)
{
    assign(m_isInterrupted, value, &JobState::isInterruptedChanged);
}

void JobState::setDuration(const std::optional<double>& value)
{
    assign(m_duration, value, &JobState::durationChanged);
}

void JobState::setHasSegments(bool value)
{
    assign(m_hasSegments, value, &JobState::hasSegmentsChanged, true);
}

void JobState::setMediaKind(Store::JobMediaKind value)
{
    assign(m_mediaKind, value, &JobState::mediaKindChanged, true);
}

void JobState::setRevision(std::uint64_t value)
{
    assign(m_revision, value, &JobState::revisionChanged);
}

QString JobState::icon() const
{
    // Transcribed, yet without any segments: the icon then carries an exclamation mark where a
    // variant with one exists.
    const bool warning = m_isTranscribed && !m_hasSegments;
    if (m_meetingService) {
        static const QStringList known{QStringLiteral("zoom"), QStringLiteral("googlemeet"), QStringLiteral("webex"),
            QStringLiteral("msteams"), QStringLiteral("discord")};
        // A known service wins over everything else, the warning included: "zoom" gives
        // "meeting.zoom". An unknown one falls through to the meeting URL and the category.
        if (known.contains(*m_meetingService))
            return QStringLiteral("meeting.") + *m_meetingService;
    }
    const QString calendar = warning ? QStringLiteral("custom.calendar.badge.exclamationmark") : QStringLiteral("calendar");
    // Tested before the category, so even a recording with a meeting URL shows the calendar.
    if (m_meetingURL)
        return calendar;
    switch (m_category.value()) {
    case Store::JobCategory::meeting:
        return calendar;
    case Store::JobCategory::recording:
        return warning ? QStringLiteral("custom.microphone.fill.badge.exclamationmark")
                       : QStringLiteral("custom.microphone.fill");
    case Store::JobCategory::standard:
    case Store::JobCategory::download: {
        // Standard and download jobs differ only in the arrow badge, and the warning takes
        // precedence over it: a downloaded video shows the arrow, but the exclamation mark once it
        // is transcribed without segments.
        const bool download = m_category == Store::JobCategory::download;
        switch (m_mediaKind.value()) {
        case Store::JobMediaKind::audio:
            if (warning)
                return QStringLiteral("custom.waveform.badge.exclamationmark");
            return download ? QStringLiteral("custom.waveform.badge.arrow.down") : QStringLiteral("waveform");
        case Store::JobMediaKind::video:
            if (warning)
                return QStringLiteral("custom.play.rectangle.badge.exclamationmark");
            return download ? QStringLiteral("custom.play.rectangle.badge.arrow.down")
                            : QStringLiteral("play.rectangle");
        // Packages have no arrow variant, so a download looks like a standard job here.
        case Store::JobMediaKind::package:
            return warning ? QStringLiteral("custom.ov_logo.badge.exclamationmark") : QStringLiteral("custom.ov_logo");
        }
    }
    }
    // Reached when the category or the media kind matches none of the cases above.
    return QStringLiteral("waveform");
}
