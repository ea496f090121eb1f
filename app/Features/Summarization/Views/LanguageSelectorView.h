#pragma once

#include "Features/Summarization/Models/SummarySelectors.h"
#include "Views/Styles/StyledMenuButton.h"

class QMenu;
class Settings;

namespace Summarization {

// The summary toolbar's language menu: the chosen language's flag and name
// on its face, every summary language as one exclusive choice. The menu is
// made anew each time it opens.
class LanguageSelectorView : public Styles::StyledMenuButton {
    Q_OBJECT
public:
    explicit LanguageSelectorView(::Settings& settings, QWidget* parent = nullptr);

    QMenu* selectorMenu() const { return m_menu; }
    void rebuildMenu();

private:
    void updateFace();

    SummarySelectors m_selectors;
    QMenu* m_menu;
};

} // namespace Summarization
