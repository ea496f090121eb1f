#pragma once

#include "StoreFixture.h"

#include "Store/Files/FilesJobStore.h"
#include "Store/Store/JobSnapshotStream.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Stands in for the disk under a store: counts the writes, can hold them at
// a gate, can refuse them as a read-only folder would (tests run as root,
// where taking away write permission stops nothing), and can die half-way
// through a write. Writes it lets through go to disk the real, atomic way.
class FakeWriter {
public:
    // refuseOnce refuses the next write and lets the ones after it through.
    enum class Mode { write, refuse, refuseOnce, dieHalfWay };

    Store::FilesJobStore::Saver::Writer writer();

    void block();
    void release();
    void setMode(Mode mode);

    int started() const;
    // The bytes of every write that reached the disk, in order.
    QList<QByteArray> written() const;

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool blocked = false;
        Mode mode = Mode::write;
        int started = 0;
        QList<QByteArray> written;
    };
    static void write(State& state, const QString& path, const QByteArray& bytes);

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Collects the snapshots a stream delivers on the test's thread.
class SnapshotLog : public QObject {
public:
    explicit SnapshotLog(Store::JobSnapshotStream stream);

    const std::vector<Store::JobSnapshot>& received() const { return m_received; }
    const Store::JobSnapshot& last() const { return m_received.back(); }
    bool ended() const { return m_ended; }

private:
    std::vector<Store::JobSnapshot> m_received;
    bool m_ended = false;
};

// A job with an original ("or_") and its transcoding ("tc_"), opened over a
// FakeWriter. Segments made by the tests name the original as their source.
class EditingTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a record holding `segments` and `tags` (and a `modified` in the
    // past) and opens the job afresh over the fake writer.
    void reopenWith(const QList<Store::StoredSegment>& segments, const QList<Store::StoredTag>& tags = {});

    Store::StoredSegment segment(
        const QString& id, std::int64_t start, std::int64_t end, std::optional<QUuid> tag = std::nullopt) const;

    Store::StoredJob record() const;
    QStringList ids() const;
    // The stored segment of that id as the store hands it out.
    Store::LinkableSegment linkable(const QString& id) const;
    // What "job.plist" holds now.
    Store::StoredJob onDisk() const;

    // Waits until the store has run everything asked of it so far and the
    // snapshots it sent have reached their observers.
    void settle() const;

    static const QDateTime kLongAgo;

    QString m_dir;
    std::optional<Store::LinkableArtefact> m_original;
    std::optional<Store::LinkableArtefact> m_transcoding;
    FakeWriter m_writer;
    std::shared_ptr<Store::FilesJobStore> m_store;
};

// The value of a future, or what it failed with, rethrown.
template <typename T> T await(QFuture<T> future)
{
    return future.result();
}

inline void await(QFuture<void> future)
{
    future.waitForFinished();
}
