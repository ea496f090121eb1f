#pragma once

#include <QKeyCombination>

#include <optional>

// The keys dictation types into other applications.
namespace Dictation::KeyboardService {

// One key stroke as the system's own tables describe it: a virtual key code
// and the modifier flags held with it (Command is 0x100000, which is Ctrl
// here).
struct KeyDescriptor {
    quint16 code = 0;
    quint64 flags = 0;

    friend bool operator==(const KeyDescriptor&, const KeyDescriptor&) = default;
};

inline constexpr quint64 commandFlag = 0x100000;

enum class Keys { escape, paste, copy };

KeyDescriptor rawValue(Keys key);
// Code 53 is Escape whatever the flags; 9 and 8 are paste and copy only
// with exactly Command; anything else is no key of ours.
std::optional<Keys> keysFrom(KeyDescriptor descriptor);
// The chord typed for `key` on this desktop (paste is Ctrl+V).
QKeyCombination chord(Keys key);

// The keys that paste into a window, by the kind of window it is.
struct PasteKeys {
    QKeyCombination chord = QKeyCombination(Qt::ControlModifier, Qt::Key_V);
    // The window pastes the X primary selection rather than the clipboard.
    bool fromPrimarySelection = false;

    friend bool operator==(const PasteKeys&, const PasteKeys&) = default;
};

// Ctrl+V, except in terminal emulators, where Ctrl+V is the terminal's
// literal-next key and pastes nothing: Ctrl+Shift+V in those that bind it,
// and Shift+Insert with the primary selection in the xterm family, which
// binds no key to the clipboard. `windowClass` is the window's WM_CLASS
// (instance and class names); empty for a window that cannot be told.
PasteKeys pasteKeysFor(const QStringList& windowClass);

// Types the keys through the desktop's key presser.
class KeyPresser {
public:
    void press(Keys key) const;
    void release(Keys key) const;
};

} // namespace Dictation::KeyboardService
