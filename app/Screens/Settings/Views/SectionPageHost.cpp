#include "Screens/Settings/Views/SectionPageHost.h"

#include <QVBoxLayout>

SectionPageHost::SectionPageHost(Make make, QWidget* parent)
    : QWidget(parent)
    , m_make(std::move(make))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void SectionPageHost::rebuild()
{
    delete m_content;
    m_content = m_make();
    layout()->addWidget(m_content);
}
