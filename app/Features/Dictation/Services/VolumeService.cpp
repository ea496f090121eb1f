#include "Features/Dictation/Services/VolumeService.h"

#include "Utilities/CoreAudio/PulseConnection.h"
#include "Utilities/CoreAudio/PulseDevices.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVolume, "Volume")

namespace Dictation {

namespace {

QByteArray joined(const QStringList& names)
{
    return names.join(QStringLiteral(", ")).toUtf8();
}

} // namespace

PulseOutputMute::PulseOutputMute(const PulseConnection& connection)
    : m_connection(connection)
{
}

QList<OutputMute::Id> PulseOutputMute::outputs() const
{
    const QStringList names = Utilities::CoreAudio::allMutableOutputDevices(m_connection);
    QList<Id> outputs;
    for (const AudioServer::Sink& sink : m_connection.sinks()) {
        if (names.contains(sink.name))
            outputs.append(sink.index);
    }
    return outputs;
}

bool PulseOutputMute::isMuted(Id output) const
{
    return m_connection.sinkMute(output).value_or(false);
}

void PulseOutputMute::setMuted(Id output, bool muted)
{
    m_connection.setSinkMute(output, muted);
}

QString PulseOutputMute::name(Id output) const
{
    for (const AudioServer::Sink& sink : m_connection.sinks()) {
        if (sink.index == output && !sink.description.isEmpty())
            return sink.description;
    }
    return QStringLiteral("Unknown (%1)").arg(output);
}

VolumeWarrior::VolumeWarrior(OutputMute& outputs, QList<OutputMute::Id> devices)
    : m_outputs(outputs)
    , m_devices(std::move(devices))
{
}

void VolumeWarrior::mute()
{
    for (OutputMute::Id device : m_devices)
        m_outputs.setMuted(device, true);
}

void VolumeWarrior::unmute()
{
    for (OutputMute::Id device : m_devices)
        m_outputs.setMuted(device, false);
}

bool VolumeWarrior::allMuted() const
{
    if (m_devices.isEmpty())
        return false;
    for (OutputMute::Id device : m_devices) {
        if (!m_outputs.isMuted(device))
            return false;
    }
    return true;
}

bool VolumeWarrior::someMuted() const
{
    for (OutputMute::Id device : m_devices) {
        if (m_outputs.isMuted(device))
            return true;
    }
    return false;
}

QStringList VolumeWarrior::allDeviceNames() const
{
    QStringList names;
    for (OutputMute::Id device : m_devices)
        names.append(m_outputs.name(device));
    return names;
}

QStringList VolumeWarrior::mutedDeviceNames() const
{
    QStringList names;
    for (OutputMute::Id device : m_devices) {
        if (m_outputs.isMuted(device))
            names.append(m_outputs.name(device));
    }
    return names;
}

QStringList VolumeWarrior::unmutedDeviceNames() const
{
    QStringList names;
    for (OutputMute::Id device : m_devices) {
        if (!m_outputs.isMuted(device))
            names.append(m_outputs.name(device));
    }
    return names;
}

VolumeService::VolumeService(std::shared_ptr<OutputMute> outputs, const Core::MonotonicClock& clock)
    : m_outputs(std::move(outputs))
    , m_clock(clock)
{
}

VolumeService::~VolumeService()
{
    std::vector<Task> tasks;
    {
        std::lock_guard lock(m_mutex);
        retire(m_muteWarrior);
        retire(m_unmuteGuardian);
        tasks = std::move(m_retired);
    }
    // Joined without the lock: a guardian ending now takes it to give its
    // outputs back.
    tasks.clear();
}

VolumeService& VolumeService::shared()
{
    static VolumeService service(std::make_shared<PulseOutputMute>(PulseConnection::shared()));
    return service;
}

template <typename Work> VolumeService::Task VolumeService::start(Work work)
{
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread([work = std::move(work), ended](std::stop_token stop) mutable {
        work(stop);
        ended->store(true);
    });
    return Task{std::move(thread), std::move(ended)};
}

void VolumeService::retire(Task& task)
{
    if (!task.thread.joinable())
        return;
    task.thread.request_stop();
    m_retired.push_back(std::move(task));
    task = Task{};
}

void VolumeService::makeSureMuted()
{
    std::lock_guard lock(m_mutex);
    retire(m_muteWarrior);
    retire(m_unmuteGuardian);
    const QList<OutputMute::Id> devices = m_outputs->outputs();
    // What this dictation may unmute later: the outputs it finds unmuted
    // now, and those an earlier dictation muted and has not given back yet.
    QSet<OutputMute::Id> ours;
    for (OutputMute::Id device : devices) {
        if (m_mutedByDictation.contains(device) || !m_outputs->isMuted(device))
            ours.insert(device);
    }
    m_mutedByDictation = ours;
    VolumeWarrior warrior(*m_outputs, devices);
    qCDebug(lcVolume, "Starting mute enforcement for devices: %s", joined(warrior.allDeviceNames()).constData());
    m_muteWarrior = start([this, warrior](std::stop_token stop) { muteWarrior(warrior, stop); });
    std::erase_if(m_retired, [](const Task& task) { return task.ended->load(); });
}

void VolumeService::makeSureUnmuted()
{
    std::lock_guard lock(m_mutex);
    retire(m_muteWarrior);
    retire(m_unmuteGuardian);
    QList<OutputMute::Id> devices;
    for (OutputMute::Id device : m_outputs->outputs()) {
        if (m_mutedByDictation.contains(device))
            devices.append(device);
    }
    VolumeWarrior warrior(*m_outputs, devices);
    qCDebug(lcVolume, "Starting sophisticated unmute enforcement for devices: %s",
        joined(warrior.allDeviceNames()).constData());
    m_unmuteGuardian = start([this, warrior](std::stop_token stop) { unmuteGuardian(warrior, stop); });
    std::erase_if(m_retired, [](const Task& task) { return task.ended->load(); });
}

void VolumeService::stopAllWarriors()
{
    std::lock_guard lock(m_mutex);
    retire(m_muteWarrior);
    retire(m_unmuteGuardian);
    qCDebug(lcVolume, "All volume warriors have been stopped");
}

void VolumeService::muteWarrior(VolumeWarrior warrior, std::stop_token stop) const
{
    const auto started = m_clock.now();
    const auto elapsed = [&] { return m_clock.now() - started; };
    long attempts = 0;
    // With no output there is nothing to mute, which is done at once.
    while (!warrior.devices().isEmpty() && !warrior.allMuted()) {
        if (elapsed() >= muteLimit || stop.stop_requested())
            break;
        warrior.mute();
        if (!m_clock.sleepFor(muteWait, stop)) {
            qCDebug(lcVolume, "Mute warrior interrupted after %ld attempts", attempts);
            return;
        }
        ++attempts;
        if (attempts % 20 == 0) {
            const QStringList unmuted = warrior.unmutedDeviceNames();
            if (!unmuted.isEmpty())
                qCDebug(lcVolume, "Attempt %ld: Still fighting to mute: %s", attempts, joined(unmuted).constData());
        }
    }
    if (stop.stop_requested()) {
        qCDebug(lcVolume, "Mute warrior was cancelled after %ld attempts", attempts);
    } else if (elapsed() < muteLimit) {
        qCDebug(lcVolume, "Successfully ensured muting after %ld attempts. All devices muted: %s", attempts,
            joined(warrior.mutedDeviceNames()).constData());
    } else {
        qCCritical(lcVolume, "Failed to ensure muting after 10 seconds (%ld attempts). Devices left unmuted: %s",
            attempts, joined(warrior.unmutedDeviceNames()).constData());
    }
}

void VolumeService::unmuteGuardian(VolumeWarrior warrior, std::stop_token stop)
{
    const auto started = m_clock.now();
    const auto elapsed = [&] { return m_clock.now() - started; };
    long cycles = 0;
    long total = 0;
    // Only unmutes are written: muting and unmuting again would silence,
    // for a moment, outputs that are already playing.
    while (elapsed() < guardianLimit && !stop.stop_requested()) {
        const auto phaseStarted = m_clock.now();
        long phase = 0;
        qCDebug(lcVolume, "Guardian cycle %ld: Starting unmute phase", cycles + 1);
        while (warrior.someMuted() && m_clock.now() - phaseStarted < phaseLimit && !stop.stop_requested()) {
            warrior.unmute();
            if (!m_clock.sleepFor(unmuteWait, stop)) {
                qCDebug(lcVolume, "Unmute warrior interrupted after %ld total attempts", total);
                return;
            }
            ++phase;
            ++total;
            if (phase % 10 == 0) {
                const QStringList muted = warrior.mutedDeviceNames();
                if (!muted.isEmpty())
                    qCDebug(lcVolume, "Phase attempt %ld: Still fighting to unmute: %s", phase,
                        joined(muted).constData());
            }
        }
        if (stop.stop_requested()) {
            qCDebug(lcVolume, "Unmute warrior was cancelled after %ld total attempts", total);
            return;
        }
        if (warrior.someMuted()) {
            qCDebug(lcVolume, "Phase timeout reached. Devices still muted: %s",
                joined(warrior.mutedDeviceNames()).constData());
            ++cycles;
            if (!m_clock.sleepFor(phasePause, stop))
                return;
            continue;
        }
        qCDebug(lcVolume, "Phase completed successfully after %ld attempts. All devices unmuted: %s", phase,
            joined(warrior.unmutedDeviceNames()).constData());
        qCDebug(lcVolume, "Entering vigilant guardian mode - watching for macOS hijacking...");
        if (!m_clock.sleepFor(watch, stop)) {
            qCDebug(lcVolume, "Guardian was interrupted during watch phase");
            return;
        }
        // Read, not written: a write here would hide the very re-mute the
        // watch looks for.
        if (warrior.someMuted()) {
            qCCritical(lcVolume, "macOS hijacked unmuting! Devices re-muted: %s",
                joined(warrior.mutedDeviceNames()).constData());
            ++cycles;
            continue;
        }
        qCDebug(lcVolume, "Guardian watch successful - devices remain unmuted");
        break;
    }
    const QStringList muted = warrior.mutedDeviceNames();
    if (elapsed() >= guardianLimit && !muted.isEmpty()) {
        qCCritical(lcVolume,
            "Guardian mission failed after 30 seconds, %ld cycles and %ld attempts. Devices left muted: %s", cycles,
            total, joined(muted).constData());
    } else {
        qCDebug(lcVolume, "Guardian mission accomplished after %ld cycles and %ld total attempts", cycles, total);
    }
    std::lock_guard lock(m_mutex);
    release(warrior, stop);
}

void VolumeService::release(const VolumeWarrior& warrior, std::stop_token stop)
{
    if (stop.stop_requested())
        return;
    for (OutputMute::Id device : warrior.devices()) {
        if (!m_outputs->isMuted(device))
            m_mutedByDictation.remove(device);
    }
}

} // namespace Dictation
