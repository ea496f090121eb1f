#pragma once

#include "Core/Channel.h"
#include "Features/Summarization/Services/CachedSummary.h"

#include <QString>

#include <memory>
#include <optional>
#include <stop_token>

namespace Summarization {

// Where a summary pane meets the automatic summary of its job: the runner
// pushes each job's progress in, and one listener per job follows it. The
// hub keeps, per running job, the text so far, the prompt and the listener,
// and forgets the job once its summary completed or failed. Any thread.
class AutoSummaryStreamHub {
public:
    struct Event {
        enum class Kind {
            // The whole state: first event of every listener, and again at a
            // restart of the run.
            snapshot,
            token,
            // The final summary; the stream ends after it.
            completed,
            // The failure message; the stream ends after it.
            failed,
        };
        Kind kind = Kind::snapshot;
        QString text;
        std::optional<QString> prompt; // snapshot only
        bool isLoading = false; // snapshot only
        std::optional<SummaryLabel> label; // snapshot only

        friend bool operator==(const Event&, const Event&) = default;
    };

    static AutoSummaryStreamHub& shared();

    AutoSummaryStreamHub();
    ~AutoSummaryStreamHub();
    AutoSummaryStreamHub(const AutoSummaryStreamHub&) = delete;
    AutoSummaryStreamHub& operator=(const AutoSummaryStreamHub&) = delete;

    // Begins (or restarts, with an empty text) the job's run; a listener
    // already there gets an empty snapshot. The token is raised by
    // `cancelAutomatic`.
    std::stop_token start(const QString& jobId, const std::optional<QString>& prompt,
        const std::optional<SummaryLabel>& label = std::nullopt);
    // Nothing for a job that is not running.
    void append(const QString& jobId, const QString& token);
    // Nothing for a job the hub does not hold.
    void complete(const QString& jobId, const QString& summary);
    void fail(const QString& jobId, const QString& message);
    // Asks the job's run to stop; the runner then calls `forget`.
    void cancelAutomatic(const QString& jobId);
    // Drops the job without a last event (a run that was stopped).
    void forget(const QString& jobId);
    // Drops the job's listener, whose stream gets nothing more; what the run
    // produces is still kept for a later listener.
    void detach(const QString& jobId);
    bool isRunning(const QString& jobId) const;

    // The job's events, beginning with a snapshot of everything so far, or a
    // stream that ends at once when the job is not held. A new listener ends
    // the job's previous one. Ending the stream detaches only this listener.
    Core::Channel<Event> stream(const QString& jobId);

private:
    struct Inner;
    std::shared_ptr<Inner> m_inner;
};

} // namespace Summarization
