#pragma once

#include "Features/Dictation/Services/Slots.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace Dictation::Views {

class HistoryPanel;

// The history shortcut's panels: a fresh one for every press, so each
// starts with an empty search; the one before goes with it.
class DesktopHistoryPanels final : public HistoryPanels {
public:
    using Make = std::function<std::unique_ptr<HistoryPanel>()>;

    explicit DesktopHistoryPanels(Make make);
    ~DesktopHistoryPanels() override;

    void showNewPanel() override;
    // A new panel with a line saying why it came, that leaves the keyboard
    // with the window the user is in: for a dictation no window took, which
    // the next one may.
    void showNewPanelAside(const QString& notice);
    // The panel of the last press, while it exists.
    HistoryPanel* current() const { return m_current.get(); }

private:
    Make m_make;
    std::unique_ptr<HistoryPanel> m_current;
};

} // namespace Dictation::Views
