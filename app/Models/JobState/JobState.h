#pragma once

#include "Models/TrascribeJob/Clock.h"
#include "Models/TrascribeJob/JobName.h"

#include "Store/Model/JobCategory.h"
#include "Store/Model/JobMediaKind.h"
#include "Store/Model/JobSnapshot.h"
#include "Store/Store/JobStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

// The observable picture of one stored job, open or not: filled from its
// store's snapshot and kept current by the store's stream of snapshots. The
// history and an open job look at the same mirror (JobStateRegistry hands it
// out). Main thread only.
//
// A field announces a change only when its value differs; the store stays
// the source of truth, so its next snapshot overwrites assignments made here.
class JobState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QDateTime modifiedDate READ modifiedDate WRITE setModifiedDate NOTIFY modifiedDateChanged)
    Q_PROPERTY(bool isPinned READ isPinned WRITE setIsPinned NOTIFY isPinnedChanged)
    Q_PROPERTY(bool isTranscoded READ isTranscoded WRITE setIsTranscoded NOTIFY isTranscodedChanged)
    Q_PROPERTY(bool isTranscribed READ isTranscribed WRITE setIsTranscribed NOTIFY isTranscribedChanged)
    Q_PROPERTY(bool isInterrupted READ isInterrupted WRITE setIsInterrupted NOTIFY isInterruptedChanged)
    Q_PROPERTY(bool hasSegments READ hasSegments WRITE setHasSegments NOTIFY hasSegmentsChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY iconChanged)

public:
    // The mirror of `snapshot`'s job; it follows the store once `observe` is
    // called. No change is announced while it is made.
    JobState(std::shared_ptr<Store::JobStore> store, const Store::JobSnapshot& snapshot, Model::Clock clock = {},
        QObject* parent = nullptr);
    ~JobState() override;

    // Follows the store's snapshots until the store ends the stream or this
    // mirror is destroyed.
    void observe();
    // Takes one snapshot: one of another job, or of an older revision, is
    // passed over; one of the same revision still updates the fields.
    void apply(const Store::JobSnapshot& snapshot);

    const std::shared_ptr<Store::JobStore>& store() const { return m_store; }
    const QString& id() const { return m_id; }
    Store::JobCategory category() const { return m_category; }
    const QDateTime& createdDate() const { return m_createdDate; }
    Model::JobName* name() const { return m_name; }

    const QDateTime& modifiedDate() const { return m_modifiedDate; }
    bool isPinned() const { return m_isPinned; }
    const std::optional<QUrl>& downloadedURL() const { return m_downloadedURL; }
    const std::optional<QUrl>& shareLinkURL() const { return m_shareLinkURL; }
    const std::optional<QDateTime>& shareLinkExpiry() const { return m_shareLinkExpiry; }
    const std::optional<QString>& meetingURL() const { return m_meetingURL; }
    const std::optional<QString>& meetingService() const { return m_meetingService; }
    bool isTranscoded() const { return m_isTranscoded; }
    bool isTranscribed() const { return m_isTranscribed; }
    // Its last transcription ended with the process that ran it.
    bool isInterrupted() const { return m_isInterrupted; }
    const std::optional<double>& duration() const { return m_duration; }
    bool hasSegments() const { return m_hasSegments; }
    Store::JobMediaKind mediaKind() const { return m_mediaKind; }
    std::uint64_t revision() const { return m_revision; }

    void setModifiedDate(const QDateTime& value);
    void setIsPinned(bool value);
    void setDownloadedURL(const std::optional<QUrl>& value);
    void setShareLinkURL(const std::optional<QUrl>& value);
    void setShareLinkExpiry(const std::optional<QDateTime>& value);
    void setMeetingURL(const std::optional<QString>& value);
    void setMeetingService(const std::optional<QString>& value);
    void setIsTranscoded(bool value);
    void setIsTranscribed(bool value);
    void setIsInterrupted(bool value);
    void setDuration(const std::optional<double>& value);
    void setHasSegments(bool value);
    void setMediaKind(Store::JobMediaKind value);
    void setRevision(std::uint64_t value);

    // The symbol lists show for the job: a known meeting service's own, else
    // by meeting link, category and media kind, with a warning badge when a
    // finished transcription produced no segment.
    QString icon() const;

Q_SIGNALS:
    void modifiedDateChanged();
    void isPinnedChanged();
    void downloadedURLChanged();
    void shareLinkURLChanged();
    void shareLinkExpiryChanged();
    void meetingURLChanged();
    void meetingServiceChanged();
    void isTranscodedChanged();
    void isTranscribedChanged();
    void isInterruptedChanged();
    void durationChanged();
    void hasSegmentsChanged();
    void mediaKindChanged();
    void revisionChanged();
    // After any field the icon depends on changed.
    void iconChanged();

private:
    template <typename T> void assign(T& field, const T& value, void (JobState::*changed)(), bool affectsIcon = false);

    const std::shared_ptr<Store::JobStore> m_store;
    const QString m_id;
    const Store::JobCategory m_category;
    const QDateTime m_createdDate;
    Model::JobName* const m_name;

    QDateTime m_modifiedDate;
    bool m_isPinned;
    std::optional<QUrl> m_downloadedURL;
    std::optional<QUrl> m_shareLinkURL;
    std::optional<QDateTime> m_shareLinkExpiry;
    std::optional<QString> m_meetingURL;
    std::optional<QString> m_meetingService;
    bool m_isTranscoded;
    bool m_isTranscribed;
    bool m_isInterrupted;
    std::optional<double> m_duration;
    bool m_hasSegments;
    Store::JobMediaKind m_mediaKind;
    std::uint64_t m_revision;
    bool m_observing = false;
};
