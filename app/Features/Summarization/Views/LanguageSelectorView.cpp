/*
 * Shows the selected summary language on a toolbar button and offers the others in its menu. Face
 * and menu both read m_selectors, and a pick is written back there, not to the button.
 */
#include "Features/Summarization/Views/LanguageSelectorView.h"

#include <QActionGroup>
#include <QMenu>

namespace Summarization {

LanguageSelectorView::LanguageSelectorView(::Settings& settings, QWidget* parent)
    : SelectorMenuButton(settings, QStringLiteral("LanguageSelector"), parent)
{
    setToolTip(tr("Preferred summary language"));
    setAccessibleName(tr("Preferred summary language"));
    start(settings);
}

void LanguageSelectorView::updateFace()
{
    const AudioLanguageOption language = m_selectors.selectedLanguage();
    setText(SummarySelectors::languageIcon(language) + u' ' + language.displayName());
    setAccessibleDescription(language.displayName());
}

void LanguageSelectorView::fill(QMenu& menu)
{
    auto* group = new QActionGroup(&menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    const AudioLanguageOption selected = m_selectors.selectedLanguage();
    SummarySelectors* selectors = &m_selectors;
    for (const AudioLanguageOption language : AudioLanguageOption::allCases()) {
        QAction* action = menu.addAction(language.displayName());
        action->setCheckable(true);
        action->setChecked(language == selected);
        action->setActionGroup(group);
        // Captures the language by value, because the loop variable is gone when the entry is
        // triggered.
        connect(action, &QAction::triggered, this, [selectors, language] { selectors->selectLanguage(language); });
        // Sets the "none" entry apart from whatever follows it in allCases().
        if (language == AudioLanguageOption::none)
            menu.addSeparator();
    }
}

} // namespace Summarization
