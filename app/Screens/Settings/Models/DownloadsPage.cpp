#include "Screens/Settings/Models/DownloadsPage.h"

#include "Processing/Downloading/AudioLanguageOption.h"
#include "Models/Settings/General.h"
#include "Processing/Downloading/PluginManager.h"

#include "Core/Error.h"

#include <QDateTime>
#include <QRegularExpression>

namespace DownloadPreferences {

namespace {

const QString best = QStringLiteral("best");
const QString good = QStringLiteral("good");

} // namespace

bool bestQualityShown(const SettingsSections::General& general)
{
    return general.preferVideoDownloads() && general.downloadsQuality() == best;
}

bool bestQualityEnabled(const SettingsSections::General& general)
{
    return general.preferVideoDownloads();
}

void setBestQuality(SettingsSections::General& general, bool on)
{
    general.setDownloadsQuality(on ? best : good);
}

int languageIndex(const SettingsSections::General& general)
{
    const std::optional<AudioLanguageOption> option
        = AudioLanguageOption::fromRawValue(general.downloadsPreferredAudioLanguage());
    const int index = AudioLanguageOption::allCases().indexOf(option.value_or(AudioLanguageOption::none));
    return std::max(index, 0);
}

void chooseLanguage(SettingsSections::General& general, int index)
{
    const QList<AudioLanguageOption>& options = AudioLanguageOption::allCases();
    if (index < 0 || index >= options.size())
        return;
    general.setDownloadsPreferredAudioLanguage(options.at(index).rawValue());
}

} // namespace DownloadPreferences

namespace {

const QString pluginName = QStringLiteral("Video Downloader");

// The locale's date with the month abbreviated and no weekday ("Dec 17,
// 2026", "17. Dez. 2026"): its long form, shortened.
QString shortMonthDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

} // namespace

// One install, update or delete: its generation, its activity, and the step
// of the plug-in manager it waits for.
struct PluginSection::Operation final : Quillon::Cancellable {
    quint64 generation = 0;
    QPointer<Quillon::Activity> activity;
    std::shared_ptr<Quillon::Cancellable> step;
    bool cancelled = false;

    void cancel() override
    {
        cancelled = true;
        if (step)
            step->cancel();
    }
};

PluginSection::PluginSection(std::shared_ptr<Downloading::PluginManager> manager, QObject* parent)
    : QObject(parent)
    , m_manager(std::move(manager))
    , m_activity(new Quillon::Activity(this))
{
    Q_ASSERT(m_manager);
    connect(m_activity, &Quillon::Activity::statusChanged, this, &PluginSection::rowChanged);
    connect(m_activity, &Quillon::Activity::progressChanged, this, &PluginSection::progressChanged);
}

// A running operation is left to end on its own, as it would if the page
// merely went off screen; its ending steps find no page and do nothing.
PluginSection::~PluginSection() = default;

PluginSection::RowState PluginSection::rowState() const
{
    if (m_activity->status().kind() == Quillon::Status::Kind::Active)
        return RowState::busy;
    if (!m_manager->isPluginPresent())
        return RowState::notInstalled;
    return m_updateAvailable ? RowState::updateAvailable : RowState::installed;
}

QString PluginSection::title(const QLocale& locale) const
{
    return title(m_manager->currentPluginVersion(), locale);
}

QString PluginSection::title(qint64 version, const QLocale& locale)
{
    if (version < 1)
        return pluginName;
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(version).toLocalTime();
    if (!instant.isValid())
        return pluginName;
    return pluginName + QStringLiteral(" (") + shortMonthDate(instant.date(), locale) + QStringLiteral(")");
}

std::optional<QString> PluginSection::sizeText(const QLocale& locale) const
{
    const std::optional<qint64> bytes = m_manager->installedSizeBytes();
    if (!bytes)
        return std::nullopt;
    return locale.formattedDataSize(*bytes, 1, QLocale::DataSizeSIFormat);
}

std::optional<QString> PluginSection::detailText(const QLocale& locale) const
{
    if (!m_manager->isPluginPresent())
        return std::nullopt;
    const QString version = m_manager->programVersion();
    const QString program = version.isEmpty() ? QStringLiteral("yt-dlp") : QStringLiteral("yt-dlp ") + version;
    if (m_manager->isSystemPlugin())
        return QStringLiteral("The system's ") + program;
    const std::optional<QString> size = sizeText(locale);
    return size ? program + QStringLiteral(", ") + *size : program;
}

bool PluginSection::canDelete() const
{
    return m_manager->isPluginPresent() && !m_manager->isSystemPlugin();
}

bool PluginSection::showsNewVersionBadge() const
{
    return m_updateAvailable && m_manager->isPluginPresent();
}

QString PluginSection::percentageText() const
{
    return QString::asprintf("%d", m_activity->asPercentage()) + QLatin1Char('%');
}

std::shared_ptr<PluginSection::Operation> PluginSection::beginOperation()
{
    if (m_task)
        m_task->cancel();
    // The new operation reports on an activity of its own, so what a
    // replaced one still reports goes nowhere the row shows.
    Quillon::Activity* previous = m_activity;
    m_activity = new Quillon::Activity(this);
    connect(m_activity, &Quillon::Activity::statusChanged, this, &PluginSection::rowChanged);
    connect(m_activity, &Quillon::Activity::progressChanged, this, &PluginSection::progressChanged);
    if (previous) {
        previous->disconnect(this);
        previous->deleteLater();
    }
    auto operation = std::make_shared<Operation>();
    operation->generation = ++m_generation;
    operation->activity = m_activity;
    m_task = operation;
    return operation;
}

bool PluginSection::isCurrent(const Operation& operation) const
{
    return operation.generation == m_generation;
}

void PluginSection::startPluginUpdate()
{
    const std::shared_ptr<Operation> operation = beginOperation();
    m_activity->progressTo(Quillon::Status::active(), Quillon::Stage::stage(QStringLiteral("Checking...")));
    Q_EMIT progressChanged();
    const QPointer<PluginSection> self(this);
    const auto ended = [self, operation](std::exception_ptr error) {
        if (self)
            self->installOrUpgradeEnded(operation, std::move(error));
    };
    if (!m_manager->isPluginPresent()) {
        operation->step = m_manager->installPlugin(operation->activity, ended);
        return;
    }
    operation->step = m_manager->checkIsUpdateAvailable(operation->activity, [self, operation, ended](bool available) {
        if (!self || !self->isCurrent(*operation))
            return;
        if (!available) {
            if (operation->activity)
                operation->activity->progressTo(
                    Quillon::Status::done(), Quillon::Stage::stage(QStringLiteral("Up to date")));
            self->finish(*operation, true);
            return;
        }
        // A cancelled update upgrades nothing.
        if (operation->cancelled) {
            ended(std::make_exception_ptr(Core::CancelledError()));
            return;
        }
        operation->step = self->m_manager->upgradePlugin(operation->activity, ended);
    });
}

void PluginSection::installOrUpgradeEnded(const std::shared_ptr<Operation>& operation, std::exception_ptr error)
{
    if (!isCurrent(*operation))
        return;
    if (operation->activity) {
        if (error)
            operation->activity->progressTo(Quillon::Status::failed(), Quillon::Stage::stage(QStringLiteral("Failed")));
        else if (operation->activity->status().is(Quillon::Status::active()))
            // Whatever stage the manager left it in, the work is over.
            operation->activity->progressTo(Quillon::Status::done());
    }
    finish(*operation, true);
}

void PluginSection::startPluginDelete()
{
    const std::shared_ptr<Operation> operation = beginOperation();
    m_activity->progressTo(Quillon::Status::active(), Quillon::Stage::stage(QStringLiteral("Deleting...")));
    m_manager->maybeCleanup();
    m_activity->progressTo(Quillon::Status::done());
    finish(*operation, false);
}

void PluginSection::finish(const Operation& operation, bool wasUpdate)
{
    if (!isCurrent(operation))
        return;
    m_task.reset();
    if (wasUpdate)
        m_updateAvailable = false;
    changeRefreshToken();
}

void PluginSection::cancelPluginOperation()
{
    if (const std::shared_ptr<Operation> task = std::exchange(m_task, nullptr))
        task->cancel();
    m_activity->cancel();
    changeRefreshToken();
}

void PluginSection::changeRefreshToken()
{
    ++m_refreshToken;
    Q_EMIT refreshTokenChanged();
    Q_EMIT rowChanged();
    checkForPluginUpdate();
}

void PluginSection::checkForPluginUpdate()
{
    if (!m_manager->isPluginPresent())
        return;
    const quint64 generation = ++m_checkGeneration;
    auto* activity = new Quillon::Activity(this);
    const QPointer<PluginSection> self(this);
    const QPointer<Quillon::Activity> own(activity);
    // The check is not held as the page's task: Cancel does not stop it.
    m_manager->checkIsUpdateAvailable(own, [self, own, generation](bool available) {
        if (own)
            own->deleteLater();
        if (!self || generation != self->m_checkGeneration || !self->m_manager->isPluginPresent())
            return;
        if (self->m_updateAvailable == available)
            return;
        self->m_updateAvailable = available;
        Q_EMIT self->rowChanged();
    });
}
