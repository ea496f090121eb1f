#pragma once

#include "Models/Transcriber/Transcriber.h"

#include "Core/SerialExecutor.h"
#include "Store/Files/LinkableArtefact.h"
#include "Store/Store/JobStore.h"

#include <QList>

#include <memory>
#include <vector>

// One audio track of one original of a job, with the WAV artefact it is
// converted into, its chunks, and the segments and speakers found in it. An
// actor shared by the recognition and the speaker detection of one run: its
// lists are touched only on its own executor.
class Transcriber::TrackJob {
public:
    TrackJob(int id, std::shared_ptr<Store::JobStore> store, Store::LinkableArtefact original,
        Store::LinkableArtefact transcoding);

    // A track job over a whole original, with a new "wav" transcoding of it
    // linked as "transcodings". Throws the store's errors.
    static TrackJobPtr overOriginal(const Store::LinkableArtefact& original, std::shared_ptr<Store::JobStore> store);
    // A track job over audio track `id` of a multi-track original, with a new
    // "track" artefact named `trackName` (the original's name when empty)
    // linked from the original as "track". Throws the store's errors.
    static TrackJobPtr overTrack(int id, const QString& trackName, const Store::LinkableArtefact& original,
        std::shared_ptr<Store::JobStore> store);

    // The audio track's position within its original; 0 for a whole original.
    int id() const { return m_id; }
    const std::shared_ptr<Store::JobStore>& store() const { return m_store; }
    const Store::LinkableArtefact& original() const { return m_original; }
    const Store::LinkableArtefact& transcoding() const { return m_transcoding; }

    QList<ChunkPtr> chunks() const;
    void appendChunks(const QList<ChunkPtr>& chunks);
    QList<Dorvel::Segment> segments() const;
    void appendSegment(const Dorvel::Segment& segment);
    std::vector<Talvo::Speakers::Speaker> speakers() const;
    void appendSpeakers(const std::vector<Talvo::Speakers::Speaker>& speakers);
    void setSpeakers(std::vector<Talvo::Speakers::Speaker> speakers);

private:
    const int m_id;
    const std::shared_ptr<Store::JobStore> m_store;
    const Store::LinkableArtefact m_original;
    const Store::LinkableArtefact m_transcoding;

    QList<ChunkPtr> m_chunks;
    QList<Dorvel::Segment> m_segments;
    std::vector<Talvo::Speakers::Speaker> m_speakers;
    mutable Core::SerialExecutor m_actor{QStringLiteral("track-job")};
};
