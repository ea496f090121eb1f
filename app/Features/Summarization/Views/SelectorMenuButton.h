#pragma once

#include "Features/Summarization/Models/SummarySelectors.h"
#include "Views/Styles/StyledMenuButton.h"

class QMenu;
class Settings;

namespace Summarization {

// What the summary toolbar's two selectors share: a compact menu button
// over the summary settings whose face follows them and whose menu is made
// anew each time it opens.
class SelectorMenuButton : public Styles::StyledMenuButton {
    Q_OBJECT
public:
    QMenu* selectorMenu() const { return m_menu; }
    // Fills the menu from the settings as they are now.
    void rebuildMenu();

protected:
    SelectorMenuButton(::Settings& settings, const QString& name, QWidget* parent);
    // Paints the face and fills the menu the first time; a derived selector
    // calls it at the end of its constructor, once it can do both.
    void start(::Settings& settings);
    virtual void updateFace() = 0;
    // Adds the entries to the emptied menu.
    virtual void fill(QMenu& menu) = 0;

    SummarySelectors m_selectors;

private:
    QMenu* m_menu;
};

} // namespace Summarization
