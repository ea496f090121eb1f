#include "Screens/Menus/TrayIcon.h"

#include "Screens/Menus/CommandHandlers.h"
#include "Screens/Menus/MainMenuBar.h"
#include "Views/Components/TraySection.h"

#include <QGuiApplication>
#include <QIcon>
#include <QLoggingCategory>
#include <QMenu>
#include <QSystemTrayIcon>

#include <algorithm>

namespace {
Q_LOGGING_CATEGORY(lcTray, "orvanta.Tray")
}

namespace Menus {

TrayIcon::TrayIcon(CommandHandlers& handlers, QObject* parent)
    : QObject(parent)
    , m_handlers(handlers)
    , m_menu(std::make_unique<QMenu>())
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_icon->setToolTip(QGuiApplication::applicationDisplayName());
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            Q_EMIT activated();
    });
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        if (m_dictation)
            m_dictation->aboutToShow();
    });
    update({});
}

TrayIcon::~TrayIcon()
{
    m_icon->hide();
}

QString TrayIcon::iconName(const std::optional<Recording::State>& state)
{
    if (state && state->kind == Recording::State::recording)
        return QStringLiteral("MenuBarExtraIcon.rec");
    if (state && state->kind == Recording::State::paused)
        return QStringLiteral("MenuBarExtraIcon.pause");
    return QStringLiteral("MenuBarExtraIcon");
}

void TrayIcon::update(const Commands::TrayState& state)
{
    const QString name = iconName(state.recorder);
    if (name != m_iconName) {
        m_iconName = name;
        m_icon->setIcon(QIcon(QStringLiteral(":/orvanta/icons/") + name + QStringLiteral(".svg")));
    }
    m_state = state;
    m_menu->clear();
    fill(*m_menu, Commands::trayMenu(state), m_handlers);
    QList<QAction*> pickers;
    for (const auto* picker : {&m_microphones, &m_voiceModels}) {
        if (*picker)
            pickers.append((*picker)->menuAction());
    }
    const QList<QAction*> dictation = m_dictation ? m_dictation->actions() : QList<QAction*>();
    if (pickers.isEmpty() && dictation.isEmpty())
        return;
    // The pickers follow the recording items, then the dictation items,
    // each a group of their own above Settings.
    const QList<QAction*> actions = m_menu->actions();
    const auto settings = std::find_if(actions.cbegin(), actions.cend(),
        [](const QAction* action) { return action->text() == QLatin1StringView("Settings"); });
    QAction* before = settings == actions.cend() ? nullptr : *settings;
    const bool recording = state.recorder && state.recorder->kind == Recording::State::recording;
    for (QAction* picker : std::as_const(pickers))
        picker->setEnabled(!recording);
    for (const QList<QAction*>& group : {pickers, dictation}) {
        if (group.isEmpty())
            continue;
        m_menu->insertActions(before, group);
        m_menu->insertSeparator(before);
    }
}

void TrayIcon::setDictationSection(std::unique_ptr<TraySection> section)
{
    m_dictation = std::move(section);
    if (m_dictation)
        connect(m_dictation.get(), &TraySection::changed, this, [this] { update(m_state); });
    update(m_state);
}

void TrayIcon::setMicrophoneMenu(std::unique_ptr<QMenu> menu)
{
    m_microphones = std::move(menu);
    update(m_state);
}

void TrayIcon::setVoiceModelMenu(std::unique_ptr<QMenu> menu)
{
    m_voiceModels = std::move(menu);
    update(m_state);
}

void TrayIcon::setWanted(bool wanted)
{
    m_wanted = wanted;
    const bool wasShown = m_icon->isVisible();
    if (wanted && !QSystemTrayIcon::isSystemTrayAvailable() && !m_reportedMissing) {
        m_reportedMissing = true;
        qCInfo(lcTray, "No system tray on this desktop: the tray icon is not shown; closing the main window quits "
                       "unless dictation or watched folders keep Orvanta running");
    }
    m_icon->setVisible(wanted);
    if (m_icon->isVisible() != wasShown)
        Q_EMIT shownChanged(m_icon->isVisible());
}

bool TrayIcon::isShown() const
{
    return m_icon->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace Menus
