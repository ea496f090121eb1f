#include "Features/Summarization/Views/SelectorMenuButton.h"

#include <QMenu>

namespace Summarization {

SelectorMenuButton::SelectorMenuButton(::Settings& settings, const QString& name, QWidget* parent)
    : Styles::StyledMenuButton(QString(), Styles::CustomToolbarMenuStyle2{}, parent)
    , m_selectors(settings)
    , m_menu(new QMenu(this))
{
    setObjectName(name);
    m_menu->setObjectName(name + QStringLiteral("Menu"));
    setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &SelectorMenuButton::rebuildMenu);
}

void SelectorMenuButton::start(::Settings& settings)
{
    SummarySelectors::followSettings(settings, this, [this] {
        updateFace();
        updateGeometry();
    });
    updateFace();
    rebuildMenu();
}

void SelectorMenuButton::rebuildMenu()
{
    m_menu->clear();
    fill(*m_menu);
}

} // namespace Summarization
