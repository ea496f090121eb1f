#pragma once

#include <QToolButton>

#include <functional>

class QAction;
class QIcon;

// The one way into the settings window, as a button or as a menu item: a
// press runs the caller's action first (usually choosing the page), then
// shows the settings window, raises it and activates it. The shell hands
// over its window, so no window is ever looked up by its title and no delay
// is needed before raising it.
class SettingsButton : public QToolButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;
    // Gives the settings window, made on first use by its owner; null while
    // the application has none.
    using Window = std::function<QWidget*()>;

    // The label is the button's text, icon and tool-button style, set by the
    // caller as on any tool button.
    explicit SettingsButton(Action action = {}, QWidget* parent = nullptr);

    // What a press does.
    static void open(const Action& action);
    // A menu item that does what the button does.
    static QAction* makeAction(const QString& text, const QIcon& icon, Action action, QObject* parent);

    // Installs the settings window (the shell at start, tests a fake) and
    // answers the one installed before.
    static Window setWindow(Window window);

private:
    Action m_action;
};
