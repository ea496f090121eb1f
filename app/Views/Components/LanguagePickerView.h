#pragma once

#include "Models/LanguagePicker/LanguagePickerItems.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;

namespace SettingsSections {
class General;
}

// Lets the user choose the input language among those one speech model
// offers, as checkable items of a menu: straight in the given menu
// (`inline_`) or in one submenu of it (`menu`). The selection is the input
// language setting itself, so every picker shows the same. Each time the
// items are shown, a language the model does not offer falls back to Auto.
class LanguagePickerView : public QObject {
    Q_OBJECT
public:
    // The languages the model supports, asked each time the items are shown.
    using SupportedLanguages = std::function<QList<Sonari::VoiceLanguage>()>;

    LanguagePickerView(
        SettingsSections::General& settings, SupportedLanguages model, LanguagePicker::Style style, QMenu* menu);
    ~LanguagePickerView() override;

    // The submenu of the `menu` style; null inline.
    QMenu* submenu() const { return m_submenu; }
    // The items now in place, dividers included.
    const QList<QAction*>& itemActions() const { return m_actions; }

private:
    void aboutToShow();
    void rebuild();
    void choose(Sonari::VoiceLanguage language);

    SettingsSections::General& m_settings;
    SupportedLanguages m_model;
    QPointer<QMenu> m_menu;
    QMenu* m_submenu = nullptr;
    QActionGroup* m_group;
    QList<QAction*> m_actions;
};
