#pragma once

#include <QWidget>

class LabelManager;
class QAbstractButton;
class QMenu;
class QToolBar;
class QToolButton;
class Settings;
class UpdateManager;

namespace Model {
class LandingPage;
class Main;
} // namespace Model

namespace Views {

class ButtonsRow;

// The hint at the bottom of the landing page that files can be dropped or
// pasted.
class DragAndDropHint : public QWidget {
    Q_OBJECT
public:
    explicit DragAndDropHint(QWidget* parent = nullptr);
};

// The page the main window shows while no job is open: the main operation
// buttons and the web-address slot in the middle, the drop hint at the
// bottom, and a tool bar with the update notice, the speech-model and
// input-language menus, the help menu and the settings button. The two
// menus join the tool bar just after the page first comes on screen.
class LandingView : public QWidget {
    Q_OBJECT
public:
    LandingView(Model::Main& model, Settings& settings, UpdateManager& updates, LabelManager& labels,
        QWidget* parent = nullptr);
    ~LandingView() override;

    QToolBar* toolBar() const { return m_toolBar; }
    ButtonsRow* buttonsRow() const { return m_buttonsRow; }
    // Where the web-address view goes once its feature is built; empty.
    QWidget* downloadSlot() const { return m_downloadSlot; }
    // The tool bar's controls, left to right: the update notice (hidden
    // while there is no update), the two menus once they are in, the help
    // menu and the settings button.
    QAbstractButton* updateNotice() const { return m_updateNotice; }
    QToolButton* voiceModelMenu() const { return m_voiceModelMenu; }
    QToolButton* languageMenu() const { return m_languageMenu; }
    QToolButton* helpCenterButton() const { return m_helpButton; }
    QToolButton* settingsButton() const { return m_settingsButton; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildToolBar(UpdateManager& updates);
    void showMenus();
    void fillVoiceModelMenu();
    void showVoiceModelNote();

    Model::Main& m_model;
    Settings& m_settings;
    Model::LandingPage* m_page;
    QToolBar* m_toolBar = nullptr;
    ButtonsRow* m_buttonsRow = nullptr;
    QWidget* m_downloadSlot = nullptr;
    QAbstractButton* m_updateNotice = nullptr;
    QAction* m_updateAction = nullptr;
    QAction* m_firstSpace = nullptr;
    QToolButton* m_voiceModelMenu = nullptr;
    QToolButton* m_languageMenu = nullptr;
    QToolButton* m_helpButton = nullptr;
    QToolButton* m_settingsButton = nullptr;
    bool m_menusRequested = false;
};

} // namespace Views
