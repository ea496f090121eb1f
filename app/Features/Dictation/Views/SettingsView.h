#pragma once

#include <QWidget>

#include <functional>

class GlobalShortcuts;
class QButtonGroup;
class QLabel;
class QPushButton;
class QToolButton;
class Settings;
class SettingsStore;

namespace Prompts {
class Registry;
class ScopedListView;
class Storage;
} // namespace Prompts

namespace Dictation::Models {
class SettingsPagePresenter;
}

namespace Dictation::Views {

class DictationDictionaryView;
class ShortcutRecorder;

// The settings window's Dictation page: the switch, then while dictation
// is on the activation mode and keys, muting, and the clean-up model and
// prompt with the dictionary and the prompt list. Each time it comes on
// screen it lists the dictation prompts and clears a chosen prompt or
// clean-up model that is gone.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        // The shared ones when null.
        SettingsStore* store = nullptr;
        GlobalShortcuts* shortcuts = nullptr;
        Prompts::Registry* registry = nullptr;
        Prompts::Storage* storage = nullptr;
        // Whether this is a Wayland session, where keys cannot be grabbed;
        // the desktop's when empty.
        std::function<bool()> waylandSession;
        // Whether the desktop's global shortcuts portal binds our
        // shortcuts; the installed shortcuts tell when empty.
        std::function<bool()> shortcutsPortal;
    };

    explicit SettingsView(::Settings& settings, QWidget* parent = nullptr);
    SettingsView(::Settings& settings, Parts parts, QWidget* parent = nullptr);

    Models::SettingsPagePresenter* presenter() const { return m_presenter; }
    QWidget* enabledGroups() const { return m_enabledGroups; }
    QPushButton* addModelButton() const { return m_addModel; }
    QPushButton* cleanupModelButton() const { return m_cleanupModel; }
    QWidget* promptRow() const { return m_promptRow; }
    QPushButton* promptButton() const { return m_prompt; }
    QWidget* dictionary() const { return m_dictionary; }
    QWidget* promptList() const { return m_promptList; }
    // None in a Wayland session.
    ShortcutRecorder* activationRecorder() const { return m_activationRecorder; }
    ShortcutRecorder* historyRecorder() const { return m_historyRecorder; }
    // Which chords dictation keeps from every other application; none in
    // a Wayland session.
    QLabel* heldKeysNote() const { return m_heldKeys; }

private:
    QWidget* keyControl(bool activation, bool wayland, bool portal);
    void sync();
    void syncHeldKeys();
    void fillCleanupMenu();
    void fillPromptMenu();

    ::Settings& m_settings;
    Parts m_parts;
    Models::SettingsPagePresenter* m_presenter;
    QWidget* m_enabledGroups = nullptr;
    QButtonGroup* m_modes = nullptr;
    QPushButton* m_addModel = nullptr;
    QPushButton* m_cleanupModel = nullptr;
    QWidget* m_promptRow = nullptr;
    QWidget* m_promptDivider = nullptr;
    QPushButton* m_prompt = nullptr;
    QWidget* m_dictionary = nullptr;
    QWidget* m_promptList = nullptr;
    ShortcutRecorder* m_activationRecorder = nullptr;
    ShortcutRecorder* m_historyRecorder = nullptr;
    QLabel* m_heldKeys = nullptr;
};

} // namespace Dictation::Views
