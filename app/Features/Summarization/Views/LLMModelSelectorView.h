#pragma once

#include "Features/Summarization/Models/SummarySelectors.h"
#include "Views/Styles/StyledMenuButton.h"

class QMenu;
class Settings;

namespace Summarization {

// The summary toolbar's model menu: the active configuration's provider
// mark and name on its face, the configured models by provider (cloud, then
// local) as one exclusive choice, and the way to the settings window's
// models page. The menu is made anew each time it opens.
class LLMModelSelectorView : public Styles::StyledMenuButton {
    Q_OBJECT
public:
    explicit LLMModelSelectorView(::Settings& settings, QWidget* parent = nullptr);

    QMenu* selectorMenu() const { return m_menu; }
    // Fills the menu from the settings as they are now.
    void rebuildMenu();

private:
    void updateFace();

    SummarySelectors m_selectors;
    QMenu* m_menu;
};

} // namespace Summarization
