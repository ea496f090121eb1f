#pragma once

#include "Screens/Main/Models/Commands.h"

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace Menus {

class CommandHandlers;
class TraySection;

// The application's icon in the desktop's tray (StatusNotifierItem, else
// the XEmbed tray), with its menu. Shown while wanted and a tray exists;
// without a tray this is said once in the log. Main thread.
class TrayIcon : public QObject {
    Q_OBJECT

public:
    explicit TrayIcon(CommandHandlers& handlers, QObject* parent = nullptr);
    ~TrayIcon() override;

    // The menu and the icon follow `state`.
    void update(const Commands::TrayState& state);
    // Whether the setting wants the icon.
    void setWanted(bool wanted);
    bool isShown() const;

    // The icon's resource for a recorder state.
    static QString iconName(const std::optional<Recording::State>& state);

    QMenu* menu() const { return m_menu.get(); }
    // The microphone and speech-model pickers, shown in that order before
    // "Check for Updates..." and disabled while recording. The tray keeps
    // them.
    void setMicrophoneMenu(std::unique_ptr<QMenu> menu);
    void setVoiceModelMenu(std::unique_ptr<QMenu> menu);
    // The dictation items, after the pickers and before Settings, each group
    // set apart by a separator. The tray keeps the section.
    void setDictationSection(std::unique_ptr<TraySection> section);

Q_SIGNALS:
    // The user clicked the icon.
    void activated();
    void shownChanged(bool shown);

private:
    CommandHandlers& m_handlers;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_microphones;
    std::unique_ptr<QMenu> m_voiceModels;
    std::unique_ptr<TraySection> m_dictation;
    Commands::TrayState m_state;
    QString m_iconName;
    bool m_wanted = false;
    bool m_reportedMissing = false;
};

} // namespace Menus
