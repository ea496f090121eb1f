/*
 * Works out which speech models and sections a list page displays, by combining a stored
 * recommended-or-all choice with the search text held by the catalogue. Results are recomputed on
 * each call, so callers must ask again after the filter, the search or a model changes. Local
 * lists pass through both narrowings, cloud models through the search alone. The free functions at
 * the end turn one entry's flags and progress into what its row displays.
 */
#include "Features/VoiceConfig/Models/VoiceModelsPage.h"

#include "Models/VoiceConfig/Settings.h"

#include <cmath>

namespace VoiceConfig {

namespace {

const QString recommendedRaw = QStringLiteral("Recommended");
const QString allRaw = QStringLiteral("All");

} // namespace

VoiceModelsPage::VoiceModelsPage(Settings& settings, SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_filter(store, QStringLiteral("voiceConfig.localModelFilter"), recommendedRaw)
{
    connect(&m_settings, &Settings::searchFilterChanged, this, &VoiceModelsPage::searchChanged);
}

bool VoiceModelsPage::matches(const ModelSettings& entry, const QString& text)
{
    return entry.model().name().contains(text, Qt::CaseInsensitive)
        || entry.model().description().contains(text, Qt::CaseInsensitive);
}

// Anything stored other than "All", including text this code never writes, counts as recommended.
VoiceModelsPage::LocalModelFilter VoiceModelsPage::filter() const
{
    return m_filter.get() == allRaw ? LocalModelFilter::all : LocalModelFilter::recommended;
}

// The value is stored before the signal goes out, so a slot that calls filter() sees the new one.
// Setting the filter already in force writes it again but emits nothing.
void VoiceModelsPage::setFilter(LocalModelFilter filter)
{
    const LocalModelFilter before = this->filter();
    m_filter.set(filter == LocalModelFilter::all ? allRaw : recommendedRaw);
    if (before != filter)
        Q_EMIT filterChanged();
}

QString VoiceModelsPage::filterButtonText() const
{
    return filter() == LocalModelFilter::recommended ? QStringLiteral("Show All") : QStringLiteral("Show Recommended");
}

void VoiceModelsPage::toggleFilter()
{
    setFilter(filter() == LocalModelFilter::recommended ? LocalModelFilter::all : LocalModelFilter::recommended);
}

// Only the steps between empty and non-empty text matter: "" to "pa" saves the filter and switches
// to all, "pa" to "par" does nothing, and "par" to "" restores the saved filter, replacing a
// choice made during the search.
void VoiceModelsPage::searchChanged(const QString& previous, const QString& current)
{
    if (previous.isEmpty() && !current.isEmpty()) {
        m_filterBeforeSearch = filter();
        setFilter(LocalModelFilter::all);
    } else if (!previous.isEmpty() && current.isEmpty() && m_filterBeforeSearch) {
        setFilter(*std::exchange(m_filterBeforeSearch, std::nullopt));
    }
}

QList<ModelSettingsPtr> VoiceModelsPage::applyFilter(const QList<ModelSettingsPtr>& entries) const
{
    const bool recommendedOnly = filter() == LocalModelFilter::recommended;
    const QString& search = m_settings.searchFilter();
    QList<ModelSettingsPtr> kept;
    for (const ModelSettingsPtr& entry : entries) {
        // Only a model that runs here is recommended.
        const bool recommended = Settings::recommendedModelIds().contains(entry->id()) && entry->model().runsHere();
        // A downloaded model stays under the recommended filter even when its id is not in the
        // recommended list, so it can still be found and managed there.
        if (recommendedOnly && !recommended && !entry->isDownloaded())
            continue;
        if (!search.isEmpty() && !matches(*entry, search))
            continue;
        kept.append(entry);
    }
    return kept;
}

// Counts local models only, after filter and search together; hasAnyFilteredResults() ignores the
// filter and looks at cloud models too.
bool VoiceModelsPage::hasAnyMatches() const
{
    return !applyFilter(m_settings.localMultilingual()).isEmpty() || !applyFilter(m_settings.localEnglish()).isEmpty()
        || !applyFilter(m_settings.localOtherLanguages()).isEmpty();
}

bool VoiceModelsPage::shouldShowLocalSection() const
{
    return m_settings.searchFilter().isEmpty() || hasAnyMatches();
}

bool VoiceModelsPage::hasAnyFilteredResults() const
{
    const QString& search = m_settings.searchFilter();
    if (search.isEmpty())
        return true;
    for (const auto* list : {&m_settings.cloudModels(), &m_settings.localMultilingual(), &m_settings.localEnglish(),
             &m_settings.localOtherLanguages()}) {
        for (const ModelSettingsPtr& entry : *list) {
            if (matches(*entry, search))
                return true;
        }
    }
    return false;
}

bool VoiceModelsPage::showsNoMatches() const
{
    return !m_settings.searchFilter().isEmpty() && !hasAnyFilteredResults();
}

bool VoiceModelsPage::showsNoDownloadedModels() const
{
    return m_settings.searchFilter().isEmpty() && !hasAnyMatches();
}

QList<ModelSettingsPtr> VoiceModelsPage::filteredCloudModels() const
{
    const QString& search = m_settings.searchFilter();
    if (search.isEmpty())
        return m_settings.cloudModels();
    QList<ModelSettingsPtr> kept;
    for (const ModelSettingsPtr& entry : m_settings.cloudModels()) {
        if (matches(*entry, search))
            kept.append(entry);
    }
    return kept;
}

bool VoiceModelsPage::shouldShowCloudSection() const
{
    return m_settings.searchFilter().isEmpty() || !filteredCloudModels().isEmpty();
}

bool VoiceModelsPage::showsCloudEmptyState() const
{
    return m_settings.cloudModels().isEmpty();
}

// The order of the checks settles overlaps: an imported entry is reported as such even when
// downloaded, and a running download wins over the model being unavailable.
LocalRowState localRowState(const ModelSettings& entry)
{
    if (entry.id().startsWith(QStringLiteral("custom-")))
        return LocalRowState::imported;
    if (entry.isDownloaded())
        return LocalRowState::downloaded;
    if (entry.download()->status().is(Quillon::Status::active()))
        return LocalRowState::downloading;
    if (!entry.model().isAvailable() || !entry.model().runsHere())
        return LocalRowState::unavailable;
    if (entry.model().isDownloadable())
        return LocalRowState::downloadable;
    return LocalRowState::bare;
}

bool canRemove(const ModelSettings& entry)
{
    return entry.model().isDownloadable() && entry.isDownloaded() && !entry.model().isBundled();
}

QString percentageText(double progress)
{
    // NaN and infinity have no integer value to convert to, so they read as 0%.
    if (!std::isfinite(progress))
        progress = 0;
    // Decimal rounding first, so 0.29 reads 29 and not 28.
    const auto percent = static_cast<long long>(std::floor(std::round(progress * 1e6) / 1e4));
    // Finite values outside the range are clamped: -0.1 gives -10 and reads 0%, 1.5 gives 150 and
    // reads 100%.
    return QString::number(std::clamp(percent, 0LL, 100LL)) + u'%';
}

} // namespace VoiceConfig
