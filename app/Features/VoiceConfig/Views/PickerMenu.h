#pragma once

#include <QMenu>

class Settings;

namespace VoiceConfig {

// The "Voice model" menu: the picker's sections of downloaded local and
// configured cloud models as checkable items, then "Manage Models". Its
// items follow the catalogue, so a menu exported to the desktop's tray is
// current without being opened first.
class PickerMenu : public QMenu {
    Q_OBJECT
public:
    explicit PickerMenu(::Settings& settings, QWidget* parent = nullptr);

    // How "Manage Models" shows: the landing page's menu has no symbol on it.
    enum class ManageItem { withSymbol, titleOnly };

    // Puts the picker's items and "Manage Models" into `menu`.
    static void fill(QMenu& menu, ::Settings& settings, ManageItem manage = ManageItem::withSymbol);

private:
    void refill();

    ::Settings& m_settings;
};

} // namespace VoiceConfig
