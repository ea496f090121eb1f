#pragma once

#include "Models/VoiceConfig/ModelSettings.h"

#include "Utilities/Persistence/StoredValue.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace VoiceConfig {

class Settings;

// What the Voice Models page shows, worked out from the catalogue on every
// read: the search over names and descriptions, the stored local-model
// filter ("voiceConfig.localModelFilter"), and which sections and boxes
// appear. The page keeps no copy of the lists. Main thread only.
class VoiceModelsPage : public QObject {
    Q_OBJECT

public:
    enum class LocalModelFilter { recommended, all };

    VoiceModelsPage(Settings& settings, SettingsStore& store, QObject* parent = nullptr);

    Settings& settings() const { return m_settings; }

    // A model matches when its name, else its description, holds the text,
    // ignoring letter case.
    static bool matches(const ModelSettings& entry, const QString& text);

    LocalModelFilter filter() const;
    void setFilter(LocalModelFilter filter);
    // "Show All" or "Show Recommended", by the filter in force.
    QString filterButtonText() const;
    void toggleFilter();

    // The local list narrowed by the filter, then by the search text.
    QList<ModelSettingsPtr> applyFilter(const QList<ModelSettingsPtr>& entries) const;
    bool hasAnyMatches() const;
    bool shouldShowLocalSection() const;
    // Some cloud or local model matches the search (true without one).
    bool hasAnyFilteredResults() const;
    // "No matching models" shows.
    bool showsNoMatches() const;
    // "No downloaded models" shows.
    bool showsNoDownloadedModels() const;

    QList<ModelSettingsPtr> filteredCloudModels() const;
    bool shouldShowCloudSection() const;
    // The empty cloud state with "Add Model" shows.
    bool showsCloudEmptyState() const;

Q_SIGNALS:
    void filterChanged();

private:
    void searchChanged(const QString& previous, const QString& current);

    Settings& m_settings;
    StoredValue<QString> m_filter;
    std::optional<LocalModelFilter> m_filterBeforeSearch;
};

// What the trailing controls of a local row are, read afresh from the entry.
enum class LocalRowState { imported, downloaded, downloading, unavailable, downloadable, bare };

LocalRowState localRowState(const ModelSettings& entry);
// The trash of a downloaded row is enabled: a downloadable, downloaded model
// that does not ship with the application.
bool canRemove(const ModelSettings& entry);
// "42%" for 0.427: truncated toward zero.
QString percentageText(double progress);

} // namespace VoiceConfig
