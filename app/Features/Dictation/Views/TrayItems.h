#pragma once

#include "Views/Components/TraySection.h"

#include <functional>
#include <memory>

class QAction;
class Settings;

namespace Dictation::Views {

class HistoryPanel;
class PromptMenu;

// Dictation in the tray's menu: "Enable Dictation" while it is off; while
// it is on, "Dictation history" (one panel for the life of the process, so
// its search stays between showings) and the "Dictation mode" submenu.
class TrayItems final : public Menus::TraySection {
    Q_OBJECT
public:
    using MakePanel = std::function<std::unique_ptr<HistoryPanel>()>;
    // How long after showing the panel it is raised once more, in case the
    // tray's menu was still closing.
    static constexpr int raiseAgainMs = 200;

    TrayItems(::Settings& settings, std::unique_ptr<PromptMenu> prompts, MakePanel makePanel,
        QObject* parent = nullptr);
    ~TrayItems() override;

    QList<QAction*> actions() const override;
    void aboutToShow() override;

    HistoryPanel* panel() const { return m_panel.get(); }
    PromptMenu* promptMenu() const { return m_prompts.get(); }

private:
    void showHistory();
    void followDictationSettings();

    ::Settings& m_settings;
    std::unique_ptr<PromptMenu> m_prompts;
    MakePanel m_makePanel;
    std::unique_ptr<HistoryPanel> m_panel;
    QAction* m_enable;
    QAction* m_history;
    QMetaObject::Connection m_enabledWatch;
};

} // namespace Dictation::Views
