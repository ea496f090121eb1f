#include "Views/Components/LanguagePickerView.h"

#include "Models/LanguagePicker/InputLanguageUsage.h"
#include "Models/Settings/General.h"

#include <QActionGroup>
#include <QMenu>

using Sonari::VoiceLanguage;

LanguagePickerView::LanguagePickerView(
    SettingsSections::General& settings, SupportedLanguages model, LanguagePicker::Style style, QMenu* menu)
    : QObject(menu)
    , m_settings(settings)
    , m_model(std::move(model))
    , m_menu(menu)
    , m_group(new QActionGroup(this))
{
    InputLanguageUsage::of(settings);
    m_group->setExclusive(true);
    QMenu* shown = menu;
    if (style == LanguagePicker::Style::menu) {
        m_submenu = menu->addMenu(settings.inputLanguage().rawValue());
        shown = m_submenu;
    }
    connect(shown, &QMenu::aboutToShow, this, &LanguagePickerView::aboutToShow);
    connect(&settings, &SettingsSections::General::inputLanguageChanged, this, &LanguagePickerView::rebuild);
    rebuild();
}

LanguagePickerView::~LanguagePickerView()
{
    if (m_menu) {
        for (QAction* action : std::as_const(m_actions))
            m_menu->removeAction(action);
    }
}

void LanguagePickerView::aboutToShow()
{
    const VoiceLanguage current = m_settings.inputLanguage();
    if (LanguagePicker::needsFallback(current, m_model()))
        m_settings.setInputLanguage(VoiceLanguage::auto_);
    rebuild();
}

void LanguagePickerView::rebuild()
{
    if (!m_menu)
        return;
    QMenu* target = m_submenu ? m_submenu : m_menu.data();
    // Inline items keep their place among the menu's other items.
    QAction* before = nullptr;
    if (!m_actions.isEmpty()) {
        const QList<QAction*> all = target->actions();
        const qsizetype last = all.indexOf(m_actions.last());
        if (last >= 0 && last + 1 < all.size())
            before = all[last + 1];
    }
    for (QAction* action : std::as_const(m_actions)) {
        target->removeAction(action);
        action->setActionGroup(nullptr);
        // The action may be the one whose trigger led here.
        action->deleteLater();
    }
    m_actions.clear();

    const VoiceLanguage current = m_settings.inputLanguage();
    for (const LanguagePicker::Item& item : LanguagePicker::items(current, m_model())) {
        auto* action = new QAction(this);
        if (item.isDivider()) {
            action->setSeparator(true);
        } else {
            // "&" in a name must not turn into a shortcut marker.
            action->setText(QString(item.text()).replace(QLatin1Char('&'), QStringLiteral("&&")));
            action->setCheckable(true);
            action->setChecked(*item.language == current);
            action->setActionGroup(m_group);
            const VoiceLanguage language = *item.language;
            connect(action, &QAction::triggered, this, [this, language] { choose(language); });
        }
        target->insertAction(before, action);
        m_actions.append(action);
    }
    if (m_submenu)
        m_submenu->setTitle(current.rawValue());
}

void LanguagePickerView::choose(VoiceLanguage language)
{
    if (language == m_settings.inputLanguage())
        return;
    m_settings.setInputLanguage(language);
}
