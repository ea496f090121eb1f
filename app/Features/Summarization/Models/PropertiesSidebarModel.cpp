/*
 * Turns one job's stored summary into labelled rows and tells listeners when to ask for them
 * again. Signals from the job and the store lead to reload, which replaces the cached summary;
 * signals from the transcript and the settings only announce a change. The rows are built at each
 * call from the cache and the live settings and transcript. The constructor loads nothing, so the
 * rows stay empty until reload has run.
 */
#include "Features/Summarization/Models/PropertiesSidebarModel.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/SummarySelectors.h"
#include "Features/Summarization/Services/Storage.h"
#include "Models/Settings/Settings.h"
#include "Models/Formatting/PropertyFormatters.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include <algorithm>

namespace Summarization {

namespace SidebarFigures {

// Counts each step from white space into text, so a run of spaces separates words only once: " a
// b" gives 2 and a blank text 0.
qsizetype wordCount(const QString& text)
{
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

QString compressionRatio(const QString& transcriptText, const QString& summaryText)
{
    const qsizetype transcriptWords = wordCount(transcriptText);
    if (transcriptWords == 0)
        return QStringLiteral("N/A");
    // The lower bound of 1 keeps the divisor from being zero. 1200 transcript words against 150
    // summary words give "8.0x".
    const qsizetype summaryWords = std::max<qsizetype>(wordCount(summaryText), 1);
    // asprintf is the C locale's: always a point, never a grouping mark.
    return QString::asprintf("%.1fx", double(transcriptWords) / double(summaryWords));
}

} // namespace SidebarFigures

PropertiesSidebarModel::PropertiesSidebarModel(
    std::shared_ptr<Model::TranscribeJob> job, ::Settings& settings, Storage& storage, QLocale locale, QObject* parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_settings(settings)
    , m_storage(storage)
    , m_locale(std::move(locale))
{
    connect(m_job.get(), &Model::TranscribeJob::isSummarizingChanged, this, [this] {
        // A running summary leaves the last one shown until it ends.
        if (!m_job->isSummarizing())
            reload();
    });
    // The store reports changes for other jobs too, hence the id check.
    connect(&m_storage, &Storage::changed, this, [this](const QString& jobId) {
        // A summary stored by a run shows when the run ends.
        if (jobId == m_job->id() && !m_job->isSummarizing())
            reload();
    });
    // The compression row is worked out from the transcript's plain text, so an edit there changes
    // a row while the cached summary stays valid and needs no reload.
    connect(m_job->transcript().get(), &Model::Transcript::plainChanged, this, &PropertiesSidebarModel::changed);
    SummarySelectors::followSettings(m_settings, this, [this] { Q_EMIT changed(); });
}

PropertiesSidebarModel::~PropertiesSidebarModel() = default;

void PropertiesSidebarModel::reload()
{
    // Assigned before the signal, so a listener that asks for rows at once gets those of the new
    // summary.
    m_cached = m_storage.loadSummary(m_job->id());
    Q_EMIT changed();
}

QString PropertiesSidebarModel::notConfiguredText()
{
    return QStringLiteral("Not configured");
}

QList<PropertiesSidebarModel::Row> PropertiesSidebarModel::summaryRows() const
{
    if (!m_cached)
        return {};
    namespace F = TranscriptView::PropertyFormatters;
    const Settings& summarization = *m_settings.summarization();
    // Model and provider are those active at the time of the call, read from the settings and not
    // from the cached summary. Choosing another model therefore changes these rows for a summary
    // that already exists.
    const std::optional<ModelConfiguration> active = summarization.activeConfiguration();
    QList<Row> rows{
        {QStringLiteral("sparkles"), QStringLiteral("Model"), active ? active->modelId : notConfiguredText()},
        {QStringLiteral("gearshape.2"), QStringLiteral("Provider"),
            active ? Karvex::displayName(active->provider) : notConfiguredText()},
    };
    const AudioLanguageOption language = summarization.summaryLanguage();
    if (language != AudioLanguageOption::none)
        rows.append({QStringLiteral("globe"), QStringLiteral("Language"), language.displayName()});
    // Uses the same word rule as the compression below, so the two rows agree; only this figure
    // follows the locale.
    rows.append({QStringLiteral("text.word.spacing"), QStringLiteral("Words"),
        F::formatNumber(SidebarFigures::wordCount(m_cached->text), m_locale)});
    rows.append({QStringLiteral("arrow.down.right.and.arrow.up.left"), QStringLiteral("Compression"),
        SidebarFigures::compressionRatio(m_job->transcript()->plain(), m_cached->text)});
    return rows;
}

QList<PropertiesSidebarModel::Row> PropertiesSidebarModel::tokenRows() const
{
    // Tests whether the counts are present, not their size, so a count of 0 still gets its row.
    if (!m_cached || !m_cached->inputTokens || !m_cached->outputTokens)
        return {};
    namespace F = TranscriptView::PropertyFormatters;
    return {
        {QStringLiteral("arrow.right.to.line"), QStringLiteral("Input Tokens"),
            F::formatNumber(*m_cached->inputTokens, m_locale)},
        {QStringLiteral("arrow.left.to.line"), QStringLiteral("Output Tokens"),
            F::formatNumber(*m_cached->outputTokens, m_locale)},
    };
}

} // namespace Summarization
