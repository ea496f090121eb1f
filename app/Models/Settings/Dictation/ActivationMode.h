#pragma once

#include <QString>

namespace Dictation {

// How the dictation shortcut starts and finishes a dictation. Stored by its
// raw value.
enum class ActivationMode {
    // Each release starts a dictation or finishes the running one.
    toggle,
    // Pressing starts a dictation; releasing finishes it.
    push,
};

// "Toggle" or "Push to Talk".
QString rawValue(ActivationMode mode);
// Any text but the two raw values reads as push.
ActivationMode activationModeFrom(const QString& raw);

} // namespace Dictation
