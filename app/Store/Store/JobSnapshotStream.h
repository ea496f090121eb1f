#pragma once

#include "Store/Model/JobSnapshot.h"

#include "Core/Channel.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace Store {

// The stream of a job's snapshots from its store to one observer. It keeps
// only the newest snapshot the observer has not taken yet: a slow observer
// skips the states in between and never holds the store up, and snapshots
// never arrive out of order.
//
// Built on the one channel type: the channel carries a wake-up per snapshot
// waiting here, the snapshot itself waits in a single slot that each newer
// one replaces. A cheap handle: copies share one stream.
class JobSnapshotStream {
public:
    using ItemHandler = std::function<void(const JobSnapshot&)>;
    using EndHandler = std::function<void(std::exception_ptr error)>;

    JobSnapshotStream();

    // ---- producer end (the store) ----

    // Replaces the snapshot waiting for the observer, if any. Returns false
    // once the stream ended or the observer cancelled.
    bool push(JobSnapshot snapshot);
    void finish();
    // Called once, on the thread that ends the stream, however it ends.
    void onTermination(std::function<void(Core::Termination)> handler);
    bool isCancelled() const;

    // ---- consumer end (the observer) ----

    // Blocks until the next snapshot; nothing at the end or after `cancel`.
    std::optional<JobSnapshot> next();
    // Delivers every snapshot to `onItem` on `receiver`'s thread, then `onEnd`
    // once. Destroying `receiver` cancels the stream.
    void onReceive(QObject* receiver, ItemHandler onItem, EndHandler onEnd = {});
    // Stops observing: the store forgets this stream.
    void cancel();
    bool isEnded() const;

private:
    struct Slot {
        std::mutex mutex;
        std::optional<JobSnapshot> newest;
    };

    static std::optional<JobSnapshot> take(Slot& slot);

    std::shared_ptr<Slot> m_slot;
    Core::Channel<std::monostate> m_wakeUps;
};

} // namespace Store
