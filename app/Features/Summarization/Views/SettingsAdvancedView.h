#pragma once

#include "Features/Summarization/Models/SettingsAdvancedPresenter.h"

#include <QWidget>

class QMenu;
class QPushButton;
class QToolButton;
class Settings;

namespace Prompts {
class ScopedListView;
}

namespace Summarization::Views {

// The settings window's "Summarization" page: the show-prompt switch while
// an active model is set, the model menu (or the way to add one), the
// automatic-summary switch with its prompt, and the summary prompts' list.
// Thin over `SettingsAdvancedPresenter`; it loads the prompts each time it
// comes on screen.
class SettingsAdvancedView : public QWidget {
    Q_OBJECT
public:
    // The shared prompt library unless a test gives its own.
    explicit SettingsAdvancedView(::Settings& appSettings, QWidget* parent = nullptr,
        Prompts::Registry* registry = nullptr, Prompts::Storage* storage = nullptr);

    SettingsAdvancedPresenter& presenter() const { return *m_presenter; }
    QWidget* promptBox() const { return m_promptBox; }
    QPushButton* addModelButton() const { return m_addModel; }
    QPushButton* modelMenuButton() const { return m_modelMenuButton; }
    QWidget* automaticBox() const { return m_automaticBox; }
    QWidget* promptRow() const { return m_promptRow; }
    QPushButton* promptMenuButton() const { return m_promptMenuButton; }
    Prompts::ScopedListView* promptList() const { return m_promptList; }

    void rebuildModelMenu();
    void rebuildPromptMenu();

private:
    void update();

    SettingsAdvancedPresenter* m_presenter;
    QWidget* m_promptBox;
    QPushButton* m_addModel;
    QPushButton* m_modelMenuButton;
    QMenu* m_modelMenu;
    QWidget* m_automaticBox;
    QWidget* m_promptTail;
    QWidget* m_promptRow;
    QPushButton* m_promptMenuButton;
    QMenu* m_promptMenu;
    Prompts::ScopedListView* m_promptList;
};

} // namespace Summarization::Views
