#pragma once

#include "Models/VoiceConfig/ModelSettings.h"

#include <QList>
#include <QString>

class Settings;

namespace VoiceConfig {

enum class PickerStyle { inline_, menu };

// The compact chooser of the active speech model, without its widgets: the
// local models that are here and the cloud models the user set up, in
// titled sections, each model a toggle that is on for the active model.
// Everything is worked out from the catalogue at each call, so a caller that
// asks again after a change of the catalogue gets the new lists. Main
// thread.
class Picker {
public:
    struct Section {
        QString title;
        QList<ModelSettingsPtr> models;
    };

    // One checkable menu item.
    struct Toggle {
        QString title;
        ModelSettingsPtr entry;
        bool isOn = false;
    };

    struct MenuSection {
        QString title;
        QList<Toggle> toggles;
    };

    Picker(::Settings& settings, PickerStyle style);

    PickerStyle style() const { return m_style; }

    // The offered entries, in the catalogue's order: local models whose
    // files are here, and the configured cloud models.
    QList<ModelSettingsPtr> localModels() const;
    QList<ModelSettingsPtr> cloudModels() const;
    // Always three sections: multilingual (language-limited models too),
    // English-only, other languages.
    QList<Section> localModelSections() const;
    // One section per provider, in the order of the providers' titles; the
    // models of a section sorted by name.
    QList<Section> cloudModelSections() const;
    // The sections in the style's order (inline: local first; menu: cloud
    // first), empty sections left out.
    QList<Section> sections() const;

    // The menu's items: cloud sections, then local sections, empty ones left
    // out; a toggle is on when its model is the active one.
    QList<MenuSection> modelMenuItems() const;
    // A toggle was turned on or off: on makes its model the active one, off
    // does nothing (choosing the active model again keeps it).
    void setToggle(const ModelSettingsPtr& entry, bool on) const;

    // "Manage Models": the settings window is to show the Voice Models page.
    void manageModels() const;

    // The same lists over a caller's own options rather than the whole
    // catalogue (a job's model menu offers what its bar chose).
    static QList<ModelSettingsPtr> localModelsOf(const QList<ModelSettingsPtr>& options);
    static QList<ModelSettingsPtr> cloudModelsOf(const QList<ModelSettingsPtr>& options);
    static QList<Section> localModelSectionsOf(const QList<ModelSettingsPtr>& options);
    static QList<Section> cloudModelSectionsOf(const QList<ModelSettingsPtr>& options);
    static QList<Section> sectionsOf(const QList<ModelSettingsPtr>& options, PickerStyle style);

    // Titles and names are ordered by code point after NFC, case first:
    // "Zeta" before "alpha", whatever the user's locale.
    static bool textLess(const QString& a, const QString& b);

private:
    ::Settings& m_settings;
    PickerStyle m_style;
};

} // namespace VoiceConfig
