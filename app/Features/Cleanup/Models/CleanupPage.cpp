/*
 * Turns the stored clean-up settings and the Cleaner's counts into the actions and texts of the
 * settings page. Each clean-up started here has two steps: an asynchronous analysis fills
 * m_cleanupInfo and a signal asks the user, then the matching confirm method starts the run, which
 * fills m_cleanupResult and emits resultReady. The alert texts read those two members together
 * with the policy stored at that moment, so they are meant to be asked for after the signal.
 * Policy, mode and period are not cached here but read from the settings each time.
 */
#include "Features/Cleanup/Models/CleanupPage.h"

#include "Models/Settings/Cleanup/Settings.h"
#include "Models/Settings/NumberText.h"
#include "Utilities/Analytics/UsageSignal.h"

#include <QLocale>

#include <cmath>

namespace Cleanup::Models {

const QList<CleanupPage::RetentionChoice>& CleanupPage::retentionChoices()
{
    static const QList<RetentionChoice> choices{{QStringLiteral("1 day"), 1}, {QStringLiteral("7 days"), 7},
        {QStringLiteral("14 days"), 14}, {QStringLiteral("30 days"), 30}, {QStringLiteral("90 days"), 90},
        {QStringLiteral("180 days"), 180}, {QStringLiteral("365 days"), 365}};
    return choices;
}

CleanupPage::CleanupPage(Settings& model, Cleaner& cleaner, ::Model::Clock clock, QObject* parent)
    : QObject(parent)
    , m_model(&model)
    , m_cleaner(cleaner)
    , m_clock(std::move(clock))
{
}

// Reads the setting afresh on each call, so a text built after a policy change already speaks of
// the new policy. Unknown stored text counts as audioOnly.
DataRetentionPolicy CleanupPage::currentPolicy() const
{
    return dataRetentionPolicy(m_model->cleanupPolicy());
}

void CleanupPage::choosePolicy(DataRetentionPolicy policy)
{
    m_model->setCleanupPolicy(rawValue(policy));
}

std::optional<qsizetype> CleanupPage::retentionChoiceIndex() const
{
    const double stored = m_model->cleanupRetentionDays();
    const QList<RetentionChoice>& choices = retentionChoices();
    for (qsizetype i = 0; i < choices.size(); ++i) {
        // An exact comparison of doubles: a stored 30 gives index 3, while 30.5 or 45 matches no
        // choice and gives nullopt, which the view shows as an extra entry.
        if (choices.at(i).days == stored)
            return i;
    }
    return std::nullopt;
}

void CleanupPage::chooseRetention(qsizetype index)
{
    // An index outside the list, such as -1 or 7 with the seven choices, leaves the stored period
    // as it was.
    if (index >= 0 && index < retentionChoices().size())
        m_model->setCleanupRetentionDays(retentionChoices().at(index).days);
}

bool CleanupPage::automaticCleanup() const
{
    return m_model->cleanupMode() == CleanupMode::automatic;
}

void CleanupPage::setAutomaticCleanup(bool on)
{
    if (!on) {
        m_model->setCleanupMode(CleanupMode::manual);
        return;
    }
    // Raised before the analysis starts, so that the view disables the switch on busyChanged and a
    // second toggle cannot start another analysis.
    m_isAnalyzingForAutomatic = true;
    Q_EMIT busyChanged();
    QPointer<CleanupPage> self(this);
    m_cleaner.getCleanupInfo().then(this, [self](const CleanupInfo& info) {
        if (!self)
            return;
        // The counts must be in place before the signals go out, because the slot of
        // automaticConfirmationRequested builds its message from them.
        self->m_cleanupInfo = info;
        self->m_isAnalyzingForAutomatic = false;
        Q_EMIT self->busyChanged();
        Q_EMIT self->automaticConfirmationRequested();
    });
}

void CleanupPage::confirmAutomatic()
{
    // The mode is stored before the run and stays automatic whatever the run reports.
    m_model->setCleanupMode(CleanupMode::automatic);
    QPointer<CleanupPage> self(this);
    // The usage signal waits for the run to end, unlike in confirmCleanup, which sends it right
    // after starting the run. The page is checked again because a slot of resultReady may have
    // destroyed it by then.
    runCleanup([self] {
        if (self)
            self->sendClicked("App_Settings_Cleanup_AutomaticEnabled_clicked");
    });
}

void CleanupPage::cancelAutomatic()
{
    // Turning the switch on stored nothing, so declining simply writes manual, whatever the mode
    // was.
    m_model->setCleanupMode(CleanupMode::manual);
}

void CleanupPage::cleanupNow()
{
    // A second request during the analysis is dropped, so one click cannot lead to two
    // confirmations.
    if (m_isPerformingCleanup)
        return;
    m_isPerformingCleanup = true;
    Q_EMIT busyChanged();
    QPointer<CleanupPage> self(this);
    m_cleaner.getCleanupInfo().then(this, [self](const CleanupInfo& info) {
        if (!self)
            return;
        self->m_cleanupInfo = info;
        // The flag covers only the analysis. It is lowered before the question is asked, so the
        // button is usable again by the time the alert opens.
        self->m_isPerformingCleanup = false;
        Q_EMIT self->busyChanged();
        if (info.fileCount != 0)
            Q_EMIT self->confirmationRequested();
        else
            Q_EMIT self->nothingToClean();
    });
}

void CleanupPage::confirmCleanup()
{
    runCleanup({});
    sendClicked("App_Settings_Cleanup_CleanupNow_clicked");
}

void CleanupPage::runCleanup(std::function<void()> afterwards)
{
    // The manager records the time of the run itself, and only for a run
    // that did something or met no error.
    QPointer<CleanupPage> self(this);
    // False lets the run go ahead in manual mode too, since the user has just confirmed it.
    m_cleaner.performCleanup(false).then(this, [self, afterwards](const CleanupResult& result) {
        if (!self)
            return;
        self->m_cleanupResult = result;
        Q_EMIT self->resultReady();
        if (afterwards)
            afterwards();
    });
}

void CleanupPage::sendClicked(const char* name) const
{
    // The settings object is held by a QPointer and may be gone when a run ends late; then nothing
    // is sent.
    if (!m_model)
        return;
    // The counts and size are those of the last analysis, not what the run really deleted.
    UsageSignal::send(name,
        {{QStringLiteral("retentionDays"), NumberText::shortest(m_model->cleanupRetentionDays())},
            {QStringLiteral("policy"), m_model->cleanupPolicy()},
            {QStringLiteral("filesCount"), QString::number(m_cleanupInfo.fileCount)},
            {QStringLiteral("jobsCount"), QString::number(m_cleanupInfo.jobCount)},
            {QStringLiteral("totalSize"), sizeText()}});
}

QString CleanupPage::sizeText(qint64 bytes, const QLocale& locale)
{
    // From one megabyte on, the locale's formatter picks the unit: 1,500,000 bytes become 1.5 MB.
    if (bytes >= 1'000'000)
        return locale.formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
    // Below a megabyte the formatter would switch to smaller units.
    const double megabytes = double(bytes) / 1e6;
    // 250,000 bytes become 0.25 MB with two decimals, and an empty total is a plain 0 MB.
    return QStringLiteral("%1 MB").arg(locale.toString(megabytes, 'f', bytes == 0 ? 0 : 2));
}

QString CleanupPage::sizeText() const
{
    return sizeText(m_cleanupInfo.totalSize, m_clock.locale());
}

QString CleanupPage::confirmationButtonText() const
{
    return currentPolicy() == DataRetentionPolicy::completeHistory
        ? QStringLiteral("Delete %1 transcriptions").arg(m_cleanupInfo.jobCount)
        : QStringLiteral("Delete %1 audio files").arg(m_cleanupInfo.fileCount);
}

QString CleanupPage::confirmationMessage() const
{
    return countedText("This will delete %1 audio files (%2) while keeping all transcripts. \nThis action cannot be "
                       "undone.",
        "This will permanently delete %1 transcriptions (%2) including both audio files and transcripts. \nThis "
        "action cannot be undone.");
}

QString CleanupPage::automaticCleanupMessage() const
{
    return countedText("This will delete %1 audio files (%2) now and enable automatic cleanup to run every 24 hours.",
        "This will permanently delete %1 transcriptions (%2) now and enable automatic cleanup to run every 24 hours.");
}

QString CleanupPage::countedText(const char* audioOnly, const char* completeHistory) const
{
    const bool whole = currentPolicy() == DataRetentionPolicy::completeHistory;
    // The first arg fills %1 with the count and the second fills %2 with the size. With audioOnly,
    // 12 files and 3,400,000 bytes, the text speaks of 12 audio files (3.4 MB); with
    // completeHistory the count is that of the jobs.
    return QString::fromUtf8(whole ? completeHistory : audioOnly)
        .arg(whole ? m_cleanupInfo.jobCount : m_cleanupInfo.fileCount)
        .arg(sizeText());
}

QString CleanupPage::emptyMessage() const
{
    return currentPolicy() == DataRetentionPolicy::completeHistory
        ? QStringLiteral("No transcriptions found that are older than the retention period.")
        : QStringLiteral("No audio files found that are older than the retention period.");
}

QString CleanupPage::resultMessage() const
{
    // Errors take precedence over the deleted count: a run with 5 deletions and 1 failed step
    // reports the error.
    if (m_cleanupResult.errorCount != 0) {
        return currentPolicy() == DataRetentionPolicy::completeHistory
            ? QStringLiteral("Deleted transcriptions with %1 errors.").arg(m_cleanupResult.errorCount)
            : QStringLiteral("Deleted audio files with %1 errors.").arg(m_cleanupResult.errorCount);
    }
    return m_cleanupResult.deletedCount == 0 ? QStringLiteral("Nothing was deleted.")
                                             : QStringLiteral("Successfully deleted.");
}

std::optional<QString> CleanupPage::lastCleanupText() const
{
    const double last = m_model->lastRunTimestamp();
    // Zero stands for no recorded run. Other values are seconds since the epoch, hence the
    // division of the clock's milliseconds below.
    if (last == 0)
        return std::nullopt;
    const double elapsed = double(m_clock.now().toMSecsSinceEpoch()) / 1000.0 - last;
    const auto ago = [](double count, const char* unit) {
        // Cuts rather than rounds: 5400 seconds are 1.5 hours and read as 1 hour, and 7200 seconds
        // read as 2 hours.
        const qint64 n = qint64(std::trunc(count));
        return QStringLiteral("Last cleanup: %1 %2%3 ago")
            .arg(n)
            .arg(QLatin1String(unit))
            .arg(n == 1 ? QString() : QStringLiteral("s"));
    };
    // A timestamp ahead of the clock gives a negative elapsed time and also lands here.
    if (elapsed < 60)
        return QStringLiteral("Last cleanup: Just now");
    if (elapsed < 3600)
        return ago(elapsed / 60, "minute");
    if (elapsed < 86400)
        return ago(elapsed / 3600, "hour");
    if (elapsed < 604800)
        return ago(elapsed / 86400, "day");
    const QLocale locale = m_clock.locale();
    // The locale's long date with the month's short name and no weekday.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    // The forms with a separator go first, so that no stray comma stays behind: "dddd, MMM d,
    // yyyy" becomes "MMM d, yyyy". Removing the bare "dddd" first would leave ", MMM d, yyyy".
    for (const char* weekday : {"dddd, ", "dddd ", ", dddd", "dddd"})
        format.remove(QLatin1String(weekday));
    const QDate date = QDateTime::fromMSecsSinceEpoch(qint64(last * 1000)).toLocalTime().date();
    return QStringLiteral("Last cleanup: ") + locale.toString(date, format.trimmed());
}

} // namespace Cleanup::Models
