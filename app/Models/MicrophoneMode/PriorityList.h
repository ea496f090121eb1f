#pragma once

#include "Models/MicrophoneMode/MicrophoneMode.h"
#include "Models/MicrophoneMode/PrioritizedMicrophone.h"
#include "Utilities/CoreAudio/Devices.h"

#include <QList>
#include <QString>

#include <optional>

// The rules of the microphone priority list over one snapshot of the
// connected devices: how entries find their device again, how the stored
// choice follows the devices that come and go, and what the list becomes
// when the user reorders, resets or removes. Pure functions; the callers
// store what they answer.
//
// Rows are positions in the shown order (ascending priority, equal
// priorities in stored order), never ids: a stored list can hold two
// entries with the same id.
namespace PriorityList {

using Entries = QList<PrioritizedMicrophone>;
using DeviceList = QList<Devices::Device>;

// Whether two device ids or names are the same text. A name typed or
// stored in decomposed form still names the device the system reports in
// precomposed form; letter case counts.
bool sameDeviceText(const QString& a, const QString& b);

// The entries in the order they are shown and tried.
Entries sorted(Entries entries);

// The connected device with the entry's id, else the first with its name.
std::optional<Devices::Device> findMatchingDevice(const PrioritizedMicrophone& entry, const DeviceList& devices);

// The device each row (of the shown order) stands for. One device stands
// for one row only: rows that find it by id come first, then the rest by
// name in row order, so a second row naming a device that is taken shows
// as unavailable and can be removed.
QList<std::optional<Devices::Device>> matchRows(const Entries& rows, const DeviceList& devices);

// The first entry in shown order that has a device, with that device.
struct Match {
    PrioritizedMicrophone entry;
    Devices::Device device;
};
std::optional<Match> firstAvailable(const Entries& entries, const DeviceList& devices);

// What keeping the stored choice in step with `devices` changes; a member
// is set only when it is to be stored.
struct Refresh {
    std::optional<QString> fixedMicrophoneId;
    std::optional<Entries> prioritizedMicrophones;
};

// Fixed Microphone mode: no fixed device chosen yet becomes the first
// connected one (nothing connected: unchanged); a chosen one that is gone is
// kept, never replaced by a stand-in. Priority List mode: entries
// whose device came back under a new id are re-attached by name (never to a
// device another entry already has, and of entries sharing an id only the
// first in shown order stays), and devices the list does not know are
// appended after the largest priority. Nothing is renumbered here.
Refresh reconcile(
    MicrophoneMode mode, const QString& fixedMicrophoneId, const Entries& stored, const DeviceList& devices);

// The connected devices at priorities 0, 1, 2, … in device order.
Entries reset(const DeviceList& devices);

// The list an empty stored list is filled with; none when there is nothing
// to fill or nothing to fill it with.
std::optional<Entries> initialList(const Entries& stored, const DeviceList& devices);

// The row `from` put at row `to`, the list renumbered 0…n−1 in its new
// order; none when nothing moves.
std::optional<Entries> moved(const Entries& stored, int from, int to);

// Without row `row`, renumbered 0…n−1 in shown order; none when there is no
// such row.
std::optional<Entries> removed(const Entries& stored, int row);

// The id of the microphone the mode selects, as the settings page shows it:
// the fixed id while that device is connected, the stored id of the first
// available entry (also when it was found by name), else the default
// device's id or the empty text.
QString currentMicrophoneId(MicrophoneMode mode, const QString& fixedMicrophoneId, const Entries& stored,
    const DeviceList& devices, const std::optional<Devices::Device>& defaultDevice);

} // namespace PriorityList
