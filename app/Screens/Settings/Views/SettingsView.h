#pragma once

#include "Models/Settings/SettingsSection.h"
#include "Screens/Settings/Views/SettingsPageRegistry.h"

#include <QWidget>

#include <functional>

class AboutTab;
class QListWidget;
class QScrollArea;
class QVBoxLayout;
class Settings;
class SettingsSearchField;
class UpdateManager;

// The content of the settings window: the sidebar (the search field over
// the list of pages in four groups) and the page that `Settings.section`
// names. Choosing a row writes the section; a section written anywhere
// selects its row and shows its page at once. Pages are made anew each
// time they are shown.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(Settings& settings, UpdateManager& updates, SettingsPageRegistry pages, AboutTab& aboutTab,
        std::function<void()> restart, QWidget* parent = nullptr);

    QListWidget* sidebar() const { return m_sidebar; }
    SettingsSearchField* searchField() const { return m_search; }
    // The page on screen, without the scroll area around it.
    QWidget* page() const { return m_page; }
    SettingsSection shownSection() const { return m_shown; }
    // Puts `bar` above the pages, beside the list of pages rather than over
    // it, so that the list stays where it was whether the bar shows or not.
    void setPageBar(QWidget* bar);

    static QString unavailableText();

Q_SIGNALS:
    // A new page is on screen.
    void pageShown(SettingsSection section);

private:
    void showSection();
    void selectRow(SettingsSection section);

    Settings& m_settings;
    UpdateManager& m_updates;
    SettingsPageRegistry m_pages;
    AboutTab& m_aboutTab;
    std::function<void()> m_restart;
    SettingsSearchField* m_search;
    QListWidget* m_sidebar;
    QVBoxLayout* m_detail;
    QWidget* m_holder = nullptr;
    QWidget* m_page = nullptr;
    SettingsSection m_shown;
};
