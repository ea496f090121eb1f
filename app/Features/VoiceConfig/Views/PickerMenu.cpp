/*
 * Fills a menu with checkable speech models by section and a final item for managing them. The
 * menu is rebuilt whole when it is about to show or the catalogue signals a change, and choices go
 * through a Picker made for that click. The settings object is held by reference and must outlive
 * the menu.
 */
#include "Features/VoiceConfig/Views/PickerMenu.h"

#include "Models/VoiceConfig/Picker.h"
#include "Models/VoiceConfig/Settings.h"
#include "Models/Settings/Settings.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/Symbols.h"

#include <QTimer>

namespace VoiceConfig {

PickerMenu::PickerMenu(::Settings& settings, QWidget* parent)
    : QMenu(tr("Voice model"), parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("VoiceModelPicker"));
    connect(this, &QMenu::aboutToShow, this, &PickerMenu::refill);
    // Runs at construction and again whenever the catalogue is announced as changed, since it may
    // be null at first. The unique connection keeps a repeat run on the same catalogue from
    // refilling twice per signal.
    const auto follow = [this] {
        VoiceConfig::Settings* catalogue = m_settings.voiceConfig();
        if (!catalogue)
            return;
        for (auto signal : {&VoiceConfig::Settings::activeChanged, &VoiceConfig::Settings::cloudModelsChanged,
                 &VoiceConfig::Settings::localModelsChanged, &VoiceConfig::Settings::downloadedChanged})
            connect(catalogue, signal, this, &PickerMenu::refill, Qt::UniqueConnection);
    };
    follow();
    connect(&m_settings, &::Settings::voiceConfigChanged, this, [this, follow] {
        follow();
        refill();
    });
    refill();
}

void PickerMenu::refill()
{
    // Not while one of its own items is being handled.
    QTimer::singleShot(0, this, [this] {
        clear();
        fill(*this, m_settings);
    });
}

// Only appends; a caller that refills must clear the menu first, as refill() does.
void PickerMenu::fill(QMenu& menu, ::Settings& settings, ManageItem manage)
{
    // This Picker lives only while the menu is being filled, which is why the click handlers
    // create their own.
    const Picker picker(settings, PickerStyle::menu);
    for (const Picker::MenuSection& section : picker.modelMenuItems()) {
        menu.addSection(section.title);
        for (const Picker::Toggle& toggle : section.toggles) {
            QAction* item = menu.addAction(toggle.title);
            item->setCheckable(true);
            item->setChecked(toggle.isOn);
            QObject::connect(item, &QAction::triggered, &menu, [&settings, entry = toggle.entry](bool on) {
                // Turning the active model off keeps it; the marks are
                // read from the catalogue again when the menu is next filled.
                Picker(settings, PickerStyle::menu).setToggle(entry, on);
            });
        }
    }
    menu.addSeparator();
    const QIcon symbol
        = manage == ManageItem::withSymbol ? Styles::symbolIcon(QStringLiteral("gearshape"), menu.style()) : QIcon();
    QAction* item = SettingsButton::makeAction(
        QObject::tr("Manage Models"), symbol, [&settings] { Picker(settings, PickerStyle::menu).manageModels(); },
        &menu);
    item->setObjectName(QStringLiteral("ManageModels"));
    menu.addAction(item);
}

} // namespace VoiceConfig
