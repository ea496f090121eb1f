#include "Features/Summarization/Views/LanguageSelectorView.h"

#include <QActionGroup>
#include <QMenu>

namespace Summarization {

LanguageSelectorView::LanguageSelectorView(::Settings& settings, QWidget* parent)
    : Styles::StyledMenuButton(QString(), Styles::CustomToolbarMenuStyle2{}, parent)
    , m_selectors(settings)
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("LanguageSelector"));
    m_menu->setObjectName(QStringLiteral("LanguageSelectorMenu"));
    setMenu(m_menu);
    setToolTip(tr("Preferred summary language"));
    setAccessibleName(tr("Preferred summary language"));
    connect(m_menu, &QMenu::aboutToShow, this, &LanguageSelectorView::rebuildMenu);
    SummarySelectors::followSettings(settings, this, [this] { updateFace(); });
    updateFace();
    rebuildMenu();
}

void LanguageSelectorView::updateFace()
{
    const AudioLanguageOption language = m_selectors.selectedLanguage();
    setText(SummarySelectors::languageIcon(language) + u' ' + language.displayName());
    setAccessibleDescription(language.displayName());
    updateGeometry();
}

void LanguageSelectorView::rebuildMenu()
{
    m_menu->clear();
    auto* group = new QActionGroup(m_menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    const AudioLanguageOption selected = m_selectors.selectedLanguage();
    SummarySelectors* selectors = &m_selectors;
    for (const AudioLanguageOption language : AudioLanguageOption::allCases()) {
        QAction* action = m_menu->addAction(language.displayName());
        action->setCheckable(true);
        action->setChecked(language == selected);
        action->setActionGroup(group);
        connect(action, &QAction::triggered, this, [selectors, language] { selectors->selectLanguage(language); });
        if (language == AudioLanguageOption::none)
            m_menu->addSeparator();
    }
}

} // namespace Summarization
