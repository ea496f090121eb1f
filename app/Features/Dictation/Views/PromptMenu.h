#pragma once

#include <QMenu>

namespace Dictation::Models {
class PromptMenuModel;
}

namespace Dictation::Views {

// The tray's "Dictation mode" submenu: "None" and the dictation prompts as
// exclusive choices (or the disabled "No prompts"), then "Manage Prompts".
// It lists the prompts each time it opens and whenever the library changes;
// until the first opening it shows "No prompts".
class PromptMenu : public QMenu {
    Q_OBJECT
public:
    // Takes `model` when it has no parent; otherwise it must outlive the menu.
    explicit PromptMenu(Models::PromptMenuModel* model, QWidget* parent = nullptr);

    Models::PromptMenuModel* model() const { return m_model; }

private:
    void rebuild();

    Models::PromptMenuModel* m_model;
};

} // namespace Dictation::Views
