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

// Types the keys through the desktop's key presser.
class KeyPresser {
public:
    void press(Keys key) const;
    void release(Keys key) const;
};

} // namespace Dictation::KeyboardService
