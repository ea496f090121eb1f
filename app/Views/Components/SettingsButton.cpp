#include "Views/Components/SettingsButton.h"

#include <QAction>
#include <QIcon>
#include <QLoggingCategory>
#include <QWidget>

#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcSettingsButton, "orvanta.SettingsButton")

SettingsButton::Window& installedWindow()
{
    static SettingsButton::Window window;
    return window;
}

} // namespace

SettingsButton::SettingsButton(Action action, QWidget* parent)
    : QToolButton(parent)
    , m_action(std::move(action))
{
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] { open(m_action); });
}

void SettingsButton::open(const Action& action)
{
    if (action)
        action();
    QWidget* window = installedWindow() ? installedWindow()() : nullptr;
    if (!window) {
        qCWarning(lcSettingsButton, "No settings window is installed");
        return;
    }
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

QAction* SettingsButton::makeAction(const QString& text, const QIcon& icon, Action action, QObject* parent)
{
    auto* item = new QAction(icon, text, parent);
    QObject::connect(item, &QAction::triggered, item, [action = std::move(action)] { open(action); });
    return item;
}

SettingsButton::Window SettingsButton::setWindow(Window window)
{
    return std::exchange(installedWindow(), std::move(window));
}
