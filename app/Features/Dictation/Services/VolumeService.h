#pragma once

#include "Core/MonotonicClock.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class PulseConnection;

namespace Dictation {

// The audio outputs that muting works on.
class OutputMute {
public:
    using Id = std::uint32_t;

    virtual ~OutputMute() = default;

    // Every output whose mute can be set, in the system's order.
    virtual QList<Id> outputs() const = 0;
    // False also when the output cannot be read.
    virtual bool isMuted(Id output) const = 0;
    // A write that does not take is simply tried again later.
    virtual void setMuted(Id output, bool muted) = 0;
    // The output's description, else "Unknown (<id>)".
    virtual QString name(Id output) const = 0;
};

// The sinks of the sound server; every sink can be muted.
class PulseOutputMute final : public OutputMute {
public:
    explicit PulseOutputMute(const PulseConnection& connection);

    QList<Id> outputs() const override;
    bool isMuted(Id output) const override;
    void setMuted(Id output, bool muted) override;
    QString name(Id output) const override;

private:
    const PulseConnection& m_connection;
};

// A fixed set of outputs that one muting or unmuting task works on.
class VolumeWarrior {
public:
    VolumeWarrior(OutputMute& outputs, QList<OutputMute::Id> devices);

    const QList<OutputMute::Id>& devices() const { return m_devices; }

    void mute();
    void unmute();
    // Not empty, and every output reads muted.
    bool allMuted() const;
    bool someMuted() const;

    QStringList allDeviceNames() const;
    QStringList mutedDeviceNames() const;
    QStringList unmutedDeviceNames() const;

private:
    OutputMute& m_outputs;
    const QList<OutputMute::Id> m_devices;
};

// Silences the audio outputs while the user dictates. Outputs do not always
// take a write at once, and something else may mute one again, so a request
// starts a task that insists: the mute warrior writes until every output
// reads muted (at most 10 s); the unmute guardian unmutes in phases of up to
// 3 s, each followed by a 3 s watch, for up to 30 s. Tasks report only in
// the log; a request returns at once and replaces the tasks running.
//
// It unmutes only what it muted itself: an output the user had muted before
// the dictation stays muted, and nothing is ever muted while unmuting.
class VolumeService {
public:
    static constexpr std::chrono::seconds muteLimit{10};
    static constexpr std::chrono::milliseconds muteWait{25};
    static constexpr std::chrono::seconds guardianLimit{30};
    static constexpr std::chrono::seconds phaseLimit{3};
    static constexpr std::chrono::milliseconds unmuteWait{50};
    static constexpr std::chrono::milliseconds phasePause{500};
    static constexpr std::chrono::seconds watch{3};

    explicit VolumeService(
        std::shared_ptr<OutputMute> outputs, const Core::MonotonicClock& clock = Core::MonotonicClock::system());
    // Stops both tasks and waits for them to end.
    ~VolumeService();

    VolumeService(const VolumeService&) = delete;
    VolumeService& operator=(const VolumeService&) = delete;

    // Over the shared sound-server connection, made on first use.
    static VolumeService& shared();

    void makeSureMuted();
    void makeSureUnmuted();
    // Stops both tasks; the outputs stay as they are.
    void stopAllWarriors();

private:
    struct Task {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    void muteWarrior(VolumeWarrior warrior, std::stop_token stop) const;
    void unmuteGuardian(VolumeWarrior warrior, std::stop_token stop);
    // Hands the outputs the guardian unmuted back to the user. Service lock
    // held; skipped once a newer request stopped the guardian.
    void release(const VolumeWarrior& warrior, std::stop_token stop);
    template <typename Work> Task start(Work work);
    // Stops `task` without waiting for it; it is joined later.
    void retire(Task& task);

    const std::shared_ptr<OutputMute> m_outputs;
    const Core::MonotonicClock& m_clock;
    std::mutex m_mutex;
    // The outputs a dictation muted that are not yet given back.
    QSet<OutputMute::Id> m_mutedByDictation;
    Task m_muteWarrior;
    Task m_unmuteGuardian;
    std::vector<Task> m_retired;
};

} // namespace Dictation
