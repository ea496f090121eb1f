#pragma once

#include "Features/Recording/Models/State.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class Devices;

namespace Recording {
class Manager;
}

// What the recording sheet's small indicators show, apart from drawing them.
namespace Recording::SheetIndicators {

inline constexpr int meterSegments = 10;

// Which of the ten meter segments are lit for `level` (0 to 10): segments
// 1 to level, none outside `recording` (a paused meter shows unlit).
QList<bool> litSegments(int level, State::Kind state);

// The microphone choice that records the system's default input (the one
// that records none is `SessionManager::noMicrophone()`).
QString systemDefault();

// The microphone menu's label for the sheet's choice: the name of the
// device a recording takes, which is the default input when the chosen one
// is not connected; "No microphone" when nothing is chosen, no microphone is
// recorded or none is connected.
QString selectedMicName(const std::optional<QString>& device, const Devices& devices);

// A device's menu item: its name as plain menu text, " (in use)" after it
// while some process uses it.
QString deviceItemText(const QString& name, bool inUse);

// What the sheet and the floating panel say when the microphone of the
// recording in progress went away: which one records now, or that none
// does; empty while none went away.
QString lostMicrophoneNotice(const Manager& recorder);

} // namespace Recording::SheetIndicators
