#pragma once

#include "Views/Components/OneShotTimer.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clipboard;
class GlobalShortcuts;
class QLabel;
class QLineEdit;
class QListView;
class QStackedLayout;
class QTimer;
class Settings;

namespace Dictation::Models {
class HistoryListModel;
class HistoryStore;
} // namespace Dictation::Models

namespace Dictation::Views {

// The floating window in which the user finds a past dictation and reuses
// it: a search field that keeps the keyboard focus (Ctrl+N and Ctrl+P move
// the selection, Return inserts it into the window that was in front,
// Escape closes the panel), the list newest first with a copy button on
// each row and "Delete" in its menu, and "Clear". X11 has no panel that
// takes keys without being active, so it remembers the window that had the
// focus, takes the focus itself and gives it back before it inserts or
// when it closes. It hides as soon as it stops being the active window.
// Main thread.
class HistoryPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize panelSize{642, 362};
    static constexpr std::chrono::milliseconds copiedDuration{1000};
    // How long an insertion waits for the panel to lose the focus.
    static constexpr std::chrono::milliseconds focusWait{100};

    struct Parts {
        // Pastes into the focused window; returns at once.
        std::function<void(const QString&)> paste;
        // The window with the keyboard focus now, and giving it back: the
        // X server's when empty.
        std::function<std::optional<quint32>()> focusNow;
        std::function<void(quint32)> giveFocus;
        // The shared clipboard and shortcuts when null.
        std::shared_ptr<Clipboard> clipboard;
        GlobalShortcuts* shortcuts = nullptr;
        // Whether this is a Wayland session without the desktop portal's
        // shortcuts: there the empty list names the command to bind instead
        // of a shortcut; the desktop's answer when empty.
        std::function<bool()> waylandSession;
        OneShotTimerFactory timers = eventLoopTimers();
    };

    HistoryPanel(Models::HistoryStore& store, ::Settings& settings, Parts parts, QWidget* parent = nullptr);
    ~HistoryPanel() override;

    // Remembers the focused window, then shows, centred, active, with the
    // keyboard focus in the search field.
    // With `takeFocus` false the panel shows beside the window the user is
    // in and leaves it the keyboard, so that what comes next (the next
    // dictation) goes where it went before.
    void present(bool takeFocus = true);

    Models::HistoryListModel* model() const { return m_model; }
    QLineEdit* searchField() const { return m_search; }
    // A line above the list saying why the panel came (a dictation that
    // could not be copied); empty: none.
    void setNotice(const QString& notice);
    QListView* listView() const { return m_list; }
    // What shows instead of the list while it is empty.
    QWidget* emptyState() const { return m_empty; }

    // Escape: hides and gives the focus back to the window that had it.
    void dismiss();
    // Return: hides, gives the focus back, then pastes the selected
    // dictation; nothing when none is listed.
    void insertSelection();
    // The copy button of the dictation with `id`.
    void copyItem(const QUuid& id);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildEmptyState();
    void syncList();
    void showContextMenu(const QPoint& position);
    void pasteWhenUnfocused(const QString& text);

    Models::HistoryListModel* m_model;
    ::Settings& m_settings;
    Parts m_parts;
    QLineEdit* m_search = nullptr;
    QLabel* m_notice = nullptr;
    QListView* m_list = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_emptyHolder = nullptr;
    QPointer<QWidget> m_empty;
    std::optional<quint32> m_returnFocus;
    std::unique_ptr<OneShotTimer> m_copiedTimer;
    QPointer<QTimer> m_focusPoll;
};

} // namespace Dictation::Views
