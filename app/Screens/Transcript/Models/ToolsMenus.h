#pragma once

#include "Models/VoiceConfig/ModelSettings.h"

#include "Sonari/VoiceLanguage.h"
#include "Sonari/VoiceProvider.h"

#include <QList>
#include <QString>

#include <optional>

namespace TranscriptView {

// The model and language menus of the tools bar as plain lists, worked out
// afresh each time a menu is about to show.
namespace ToolsMenus {

struct ModelEntry {
    // Escaped for a menu: "&" doubled.
    QString text;
    VoiceConfig::ModelSettingsPtr entry;
    bool checked = false;
};

struct ModelSection {
    enum class Kind { local, cloud };
    Kind kind = Kind::local;
    // The group's title; a cloud section's provider marks it.
    QString title;
    std::optional<Sonari::VoiceProvider> provider;
    QList<ModelEntry> entries;
};

// The models a job may be given: the catalogue's downloaded local models and
// its configured cloud models, in catalogue order.
QList<VoiceConfig::ModelSettingsPtr> offeredModels(const QList<VoiceConfig::ModelSettingsPtr>& catalogue);

// The local groups that hold a model (multilingual, English-only, other
// languages), then one group per cloud provider by title, its models by
// name; the entry of `selectedId` is checked. Menus close with a separator
// and "Manage Models", which are the view's.
QList<ModelSection> modelSections(const QList<VoiceConfig::ModelSettingsPtr>& options, const QString& selectedId);

struct LanguageRow {
    // Nothing for a separator.
    std::optional<Sonari::VoiceLanguage> language;
    bool checked = false;

    bool isSeparator() const { return !language; }
    // The language's English name, "&" doubled.
    QString text() const;
};

// One row per option; "Auto" is followed by a separator.
QList<LanguageRow> languageRows(const QList<Sonari::VoiceLanguage>& options, Sonari::VoiceLanguage selected);

} // namespace ToolsMenus

} // namespace TranscriptView
