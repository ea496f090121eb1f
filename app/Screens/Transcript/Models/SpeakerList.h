#pragma once

#include "Models/TrascribeJob/Transcript/Transcript.h"

#include "Utilities/Audio/AudioItem.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace Store {
class JobStore;
}

namespace TranscriptView {

// The speakers sidebar without its widgets: which of the job's speakers are
// listed, adding, renaming, recolouring and removing them, and splitting a
// recording of a microphone and the system's sound by channel. It keeps no
// copy of the speakers; every change goes through the job's speaker list or
// transcript. Main thread.
class SpeakerList : public QObject {
    Q_OBJECT

public:
    SpeakerList(Model::TranscriptPtr transcript, std::shared_ptr<Store::JobStore> store, QObject* parent = nullptr);

    // Every speaker but the unassigned one (named exactly "Unknown").
    static bool isListed(const Model::Tag& tag);
    QList<Model::TagPtr> visibleTags() const;
    bool isEmpty() const { return visibleTags().isEmpty(); }

    // "Speaker n", n one more than the listed speakers: that speaker when
    // one of the name exists, else a new one, stored at once so that it
    // outlives the window.
    Model::TagPtr add();
    // Takes the text as typed. False, and nothing changes, for exactly
    // "Unknown": the speaker would leave the list and no row could bring it
    // back.
    bool rename(const Model::TagPtr& tag, const QString& text);
    void recolour(const Model::TagPtr& tag, const QColor& color);
    // Its segments lose it; a failure leaves speaker and segments as they
    // were and is only logged.
    QFuture<void> remove(const Model::TagPtr& tag);

    // Two tracks, the first the microphone ("microphone", or "voice" as our
    // own recordings name it) and the second "system", in any case.
    static bool hasRecordingLayout(const QList<Audio::TrackItem>& tracks);
    // Every segment gets the speaker named after its track.
    QFuture<void> splitByChannels();

    const Model::TranscriptPtr& transcript() const { return m_transcript; }

Q_SIGNALS:
    // The listed speakers, their names or colours changed.
    void changed();

private:
    void watch();

    Model::TranscriptPtr m_transcript;
    std::shared_ptr<Store::JobStore> m_store;
    QList<QMetaObject::Connection> m_tagConnections;
};

} // namespace TranscriptView
