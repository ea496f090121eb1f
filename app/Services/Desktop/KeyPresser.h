#pragma once

#include <QKeyCombination>

#include <memory>

// Types keys into whatever window has the keyboard focus, as if the user
// pressed them. Any thread.
class KeyPresser {
public:
    virtual ~KeyPresser() = default;

    // The key goes down with its modifiers held (e.g. Ctrl+V: Ctrl, then V).
    virtual void press(QKeyCombination key) = 0;
    // The key goes up, then its modifiers.
    virtual void release(QKeyCombination key) = 0;

    // The desktop's presser once the application installed it; until then
    // nothing is typed, which is logged once.
    static KeyPresser& shared();
    // Installs `presser` (at start-up, a fake in tests); null puts back the
    // unavailable one. Answers the one it replaces.
    static std::unique_ptr<KeyPresser> replaceShared(std::unique_ptr<KeyPresser> presser);
};
