#pragma once

#include "Models/Settings/Integrations/Domain.h"
#include "Features/Integrations/Services/PendingSends.h"
#include "Features/Integrations/Services/Sender.h"
#include "Services/Webhooks/Segment.h"
#include "Store/Files/LinkableJob.h"

#include "Core/Channel.h"

#include <QDateTime>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace Integrations {

class Settings;

// Sends finished transcripts to the integrations the user configured. Each
// call reads what it needs of the settings on the main thread when it is
// made and then sends on a worker, so the caller never waits. An automatic
// send goes to each destination on its own, so a receiver that hangs holds
// up no other; a passing failure is tried again after the back-off delays,
// and a destination that fails for good is named in a notification. Until
// it ends, each is kept in the pending file, so a quit or a crash leaves it
// to be finished at the next start.
class Service {
public:
    using Clock = std::function<QDateTime()>;

    struct Options {
        Sender::Options sender;
        // The current date and time; the system's when empty.
        Clock clock;
        // Where automatic sends wait to be finished; none kept when empty.
        QString pendingFile;
        // The waits before each further round of an automatic send that met
        // a passing failure; one round more than there are delays.
        QList<std::chrono::milliseconds> retryDelays{std::chrono::seconds(30), std::chrono::minutes(2)};
    };

    // What a successful send or test reports.
    struct Sent {
        Provider provider;
    };

    Service();
    explicit Service(Options options);
    // Cancels what still runs and waits for it to end.
    virtual ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // The shared service, made on first use.
    static Service& shared();
    // Puts `replacement` in place of the shared service and hands back the
    // previous one. For tests.
    static std::unique_ptr<Service> replaceShared(std::unique_ptr<Service> replacement);

    // Main thread; returns at once. Sends `job`, titled `title`, to every
    // configured provider; each outcome is logged and reported as a usage
    // signal, and a failure never stops the others. A transcript without
    // text goes nowhere.
    void sendToAllConfigured(const Store::LinkableJob& job, const QString& title, Settings& settings);
    // Main thread, once at start. Finishes the automatic sends an earlier run
    // left pending, to the destinations' records as they are now; a send to
    // a destination no longer configured is dropped.
    void resumePending(Settings& settings);
    // Main thread. Sends `job` to one provider; the channel finishes once it
    // arrived or fails with the reason (an `IntegrationError` or
    // `Core::CancelledError`). Cancelling the channel stops the send.
    Core::Channel<Sent> send(Provider provider, const Store::LinkableJob& job, const QString& title, Settings& settings);
    // Main thread. Sends a short test transcript with `config`, the working
    // copy of a configuration dialog; an Obsidian test writes no note.
    Core::Channel<Sent> testConnection(const AnyConfig& config, Settings& settings);
    // Main thread. The Notion pages `secret` reaches, as one event; fails
    // with the reason. Cancelling the channel stops the request.
    Core::Channel<QList<NotionPage>> fetchNotionPages(const QString& secret, Settings& settings);

    // Stops every running send and waits for them to end (quitting); the
    // automatic ones stay pending for the next start.
    void cancelAll();
    // Whether any send still runs.
    bool isSending() const;

    const Sender& sender() const { return m_sender; }

    // The payloads, for tests.
    QString buildPayload(PayloadType type, const QString& title, const QString& transcript,
        const QList<Webhooks::DTO::Segment>& segments) const;
    static QString buildMarkdownSegments(const QList<Webhooks::DTO::Segment>& segments);
    // The transcript as Markdown: its paragraphs escaped so that their text
    // shows as written.
    static QString buildMarkdownTranscript(const QString& transcript);

private:
    // Everything a send needs, read on the main thread.
    struct Snapshot {
        TitleFormat titleFormat = TitleFormat::displayedTitle;
        PayloadType payloadType = PayloadType::segments;
        QUrl notionBase;
    };
    struct Target {
        Provider provider;
        std::optional<AnyConfig> config;
    };
    struct Content {
        QString title; // as given; formatted per provider unless `isTest`
        QString transcript;
        QList<Webhooks::DTO::Segment> segments;
        bool isTest = false;
    };

    static Snapshot snapshotOf(const Settings& settings);
    // Runs `work` on a worker with the channel's stop token; `work` ends the
    // channel.
    template <typename T> void start(Core::Channel<T> channel, std::function<void(std::stop_token)> work);
    void deliver(const Target& target, const Content& content, const Snapshot& snapshot, std::stop_token stop) const;
    // Sends `entry` in rounds until it arrived, failed for good or was
    // stopped; only the last keeps it pending.
    void startPending(const PendingSends::Entry& entry, const Target& target, const Snapshot& snapshot);
    void runPending(const PendingSends::Entry& entry, const Target& target, const Snapshot& snapshot,
        std::stop_token stop);
    void deliverToWebhook(const Target& target, const QString& title, const Content& content,
        const Snapshot& snapshot, std::stop_token stop) const;
    QDateTime now() const;

    Options m_options;
    Sender m_sender;
    PendingSends m_pending;
    mutable std::mutex m_mutex;
    // How to cancel each request that still runs.
    std::list<std::function<void()>> m_running;
    QThreadPool m_pool;
};

} // namespace Integrations
