#pragma once

#include "Services/Desktop/GlobalShortcuts.h"

#include <QPushButton>

class SettingsStore;

namespace Dictation::Views {

// Where the user sets one global shortcut: it shows the chord, and while it
// has the keyboard focus it records one, with every global shortcut paused
// so the chord reaches it. A chord needs Ctrl, Alt or Meta, unless its key
// is a function key. Escape ends without a change, Backspace or Delete
// turns the shortcut off. A chord the desktop keeps for another application
// shows as taken.
class ShortcutRecorder : public QPushButton {
    Q_OBJECT
public:
    // Kept in `store` under "shortcuts.<name>"; the shared store and
    // shortcuts when null.
    ShortcutRecorder(const GlobalShortcuts::Name& shortcut, SettingsStore* store = nullptr,
        GlobalShortcuts* shortcuts = nullptr, QWidget* parent = nullptr);
    ~ShortcutRecorder() override;

    bool isRecording() const { return m_recording; }
    // The chord, "Record Shortcut" while none is set, "Type Shortcut" while
    // recording.
    void refresh();

    // Whether `combination` may be a global shortcut.
    static bool isAcceptable(QKeyCombination combination);

Q_SIGNALS:
    void shortcutChanged();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void store(const QString& portableText);
    void finish();
    GlobalShortcuts& shortcuts() const;
    SettingsStore& settingsStore() const;

    GlobalShortcuts::Name m_shortcut;
    SettingsStore* m_store;
    GlobalShortcuts* m_shortcuts;
    bool m_recording = false;
};

} // namespace Dictation::Views
