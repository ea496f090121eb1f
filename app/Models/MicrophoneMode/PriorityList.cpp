#include "Models/MicrophoneMode/PriorityList.h"

#include <algorithm>
#include <numeric>

namespace PriorityList {

namespace {

bool byPriority(const PrioritizedMicrophone& a, const PrioritizedMicrophone& b)
{
    return a.priority < b.priority;
}

Entries renumbered(Entries entries)
{
    for (qsizetype i = 0; i < entries.size(); ++i)
        entries[i].priority = i;
    return entries;
}

template <typename Predicate> qsizetype indexOf(const DeviceList& devices, Predicate matches)
{
    const auto found = std::find_if(devices.cbegin(), devices.cend(), matches);
    return found == devices.cend() ? -1 : found - devices.cbegin();
}

bool hasId(const Entries& entries, const QString& id, qsizetype except = -1)
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i != except && sameDeviceText(entries.at(i).id, id))
            return true;
    }
    return false;
}

// Of entries sharing an id, the first in shown order stays.
Entries withoutRepeatedIds(const Entries& stored)
{
    std::vector<qsizetype> shownOrder(stored.size());
    std::iota(shownOrder.begin(), shownOrder.end(), 0);
    std::stable_sort(shownOrder.begin(), shownOrder.end(),
        [&](qsizetype a, qsizetype b) { return byPriority(stored.at(a), stored.at(b)); });
    std::vector<bool> keep(stored.size(), true);
    Entries kept;
    for (const qsizetype index : shownOrder) {
        if (hasId(kept, stored.at(index).id))
            keep[index] = false;
        else
            kept.append(stored.at(index));
    }
    Entries result;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        if (keep[i])
            result.append(stored.at(i));
    }
    return result;
}

} // namespace

bool sameDeviceText(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

Entries sorted(Entries entries)
{
    std::stable_sort(entries.begin(), entries.end(), byPriority);
    return entries;
}

std::optional<Devices::Device> findMatchingDevice(const PrioritizedMicrophone& entry, const DeviceList& devices)
{
    qsizetype index = indexOf(devices, [&](const auto& d) { return sameDeviceText(d.uniqueId, entry.id); });
    if (index < 0)
        index = indexOf(devices, [&](const auto& d) { return sameDeviceText(d.localizedName, entry.name); });
    if (index < 0)
        return std::nullopt;
    return devices.at(index);
}

QList<std::optional<Devices::Device>> matchRows(const Entries& rows, const DeviceList& devices)
{
    QList<std::optional<Devices::Device>> matches(rows.size());
    std::vector<bool> taken(devices.size(), false);
    const auto claim = [&](qsizetype row, auto sameDevice) {
        for (qsizetype d = 0; d < devices.size(); ++d) {
            if (!taken[d] && sameDevice(devices.at(d), rows.at(row))) {
                taken[d] = true;
                matches[row] = devices.at(d);
                return;
            }
        }
    };
    for (qsizetype row = 0; row < rows.size(); ++row)
        claim(row, [](const auto& device, const auto& entry) { return sameDeviceText(device.uniqueId, entry.id); });
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (!matches.at(row))
            claim(row,
                [](const auto& device, const auto& entry) { return sameDeviceText(device.localizedName, entry.name); });
    }
    return matches;
}

std::optional<Match> firstAvailable(const Entries& entries, const DeviceList& devices)
{
    for (const PrioritizedMicrophone& entry : sorted(entries)) {
        if (const auto device = findMatchingDevice(entry, devices))
            return Match{entry, *device};
    }
    return std::nullopt;
}

Refresh reconcile(
    MicrophoneMode mode, const QString& fixedMicrophoneId, const Entries& stored, const DeviceList& devices)
{
    Refresh refresh;
    const auto connected = [&](const QString& id) {
        return indexOf(devices, [&](const auto& d) { return sameDeviceText(d.uniqueId, id); }) >= 0;
    };
    // A fixed microphone that is gone stays the user's choice: it records
    // again once it is back, and meanwhile the default input stands in.
    if (mode == MicrophoneMode::fixedMicrophone && !devices.isEmpty() && fixedMicrophoneId.isEmpty())
        refresh.fixedMicrophoneId = devices.first().uniqueId;
    if (mode != MicrophoneMode::priorityList || stored.isEmpty())
        return refresh;

    Entries working = withoutRepeatedIds(stored);
    bool changed = working.size() != stored.size();
    for (qsizetype i = 0; i < working.size(); ++i) {
        const PrioritizedMicrophone entry = working.at(i);
        if (connected(entry.id))
            continue;
        // A device that another entry already stands for stays with it,
        // so no two entries ever share an id.
        const qsizetype device = indexOf(devices, [&](const auto& d) {
            return sameDeviceText(d.localizedName, entry.name) && !hasId(working, d.uniqueId, i);
        });
        if (device < 0)
            continue;
        working[i] = {devices.at(device).uniqueId, devices.at(device).localizedName, entry.priority};
        changed = true;
    }

    DeviceList newDevices;
    for (const Devices::Device& device : devices) {
        const bool known = std::any_of(working.cbegin(), working.cend(), [&](const auto& entry) {
            return sameDeviceText(entry.id, device.uniqueId) || sameDeviceText(entry.name, device.localizedName);
        });
        if (!known)
            newDevices.append(device);
    }
    if (!newDevices.isEmpty()) {
        const qint64 largest = std::max_element(working.cbegin(), working.cend(), byPriority)->priority;
        for (qsizetype i = 0; i < newDevices.size(); ++i)
            working.append({newDevices.at(i).uniqueId, newDevices.at(i).localizedName, largest + 1 + i});
        changed = true;
    }
    if (changed)
        refresh.prioritizedMicrophones = working;
    return refresh;
}

Entries reset(const DeviceList& devices)
{
    Entries entries;
    for (qsizetype i = 0; i < devices.size(); ++i)
        entries.append({devices.at(i).uniqueId, devices.at(i).localizedName, i});
    return entries;
}

std::optional<Entries> initialList(const Entries& stored, const DeviceList& devices)
{
    if (!stored.isEmpty() || devices.isEmpty())
        return std::nullopt;
    return reset(devices);
}

std::optional<Entries> moved(const Entries& stored, int from, int to)
{
    Entries rows = sorted(stored);
    if (from == to || from < 0 || to < 0 || from >= rows.size() || to >= rows.size())
        return std::nullopt;
    rows.move(from, to);
    return renumbered(std::move(rows));
}

std::optional<Entries> removed(const Entries& stored, int row)
{
    Entries rows = sorted(stored);
    if (row < 0 || row >= rows.size())
        return std::nullopt;
    rows.removeAt(row);
    return renumbered(std::move(rows));
}

QString currentMicrophoneId(MicrophoneMode mode, const QString& fixedMicrophoneId, const Entries& stored,
    const DeviceList& devices, const std::optional<Devices::Device>& defaultDevice)
{
    if (mode == MicrophoneMode::fixedMicrophone) {
        if (indexOf(devices, [&](const auto& d) { return sameDeviceText(d.uniqueId, fixedMicrophoneId); }) >= 0)
            return fixedMicrophoneId;
    } else if (mode == MicrophoneMode::priorityList) {
        if (const auto match = firstAvailable(stored, devices))
            return match->entry.id;
    }
    return defaultDevice ? defaultDevice->uniqueId : QString();
}

} // namespace PriorityList
