#include "Features/Dictation/Views/HistoryPanels.h"

#include "Features/Dictation/Views/HistoryPanel.h"

namespace Dictation::Views {

DesktopHistoryPanels::DesktopHistoryPanels(Make make)
    : m_make(std::move(make))
{
}

DesktopHistoryPanels::~DesktopHistoryPanels() = default;

void DesktopHistoryPanels::showNewPanel()
{
    m_current = m_make();
    if (m_current)
        m_current->present();
}

void DesktopHistoryPanels::showNewPanelAside(const QString& notice)
{
    m_current = m_make();
    if (!m_current)
        return;
    m_current->setNotice(notice);
    m_current->present(false);
}

} // namespace Dictation::Views
