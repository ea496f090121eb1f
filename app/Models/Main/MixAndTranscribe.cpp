/*
 * Keeps the list of tracks to mix and starts the job that mixes and transcribes them. Files from
 * the panel or a drop go through a duration read before they join the list, so adding completes
 * later than the call. URLs and durations are two parallel lists sharing one index, and the
 * offsets, the bar fractions and the analytics all rely on that. Starting a job copies the list
 * into a request, and the answer arrives in a continuation that may outlive this object.
 */
#include "Models/Main/MixAndTranscribe.h"

#include "Models/Main/Main.h"
#include "Models/Main/TrackFormatting.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/FileSystem/Files.h"

#include "Core/Error.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMixAndTranscribe, "orvanta.MixAndTranscribe")

namespace Model {

MixAndTranscribe::MixAndTranscribe(
    Main& main, ::Settings& settings, MediaDurations::Reader readDuration, QObject* parent)
    : QObject(parent)
    , m_main(main)
    , m_settings(settings)
    , m_durationReader(std::move(readDuration))
{
    // The alignment is kept in Main, not here, so its change signal is passed on for whoever
    // watches this object.
    connect(&m_main, &Main::trailingAlignmentChanged, this, &MixAndTranscribe::trailingAlignmentChanged);
}

double MixAndTranscribe::maxDuration() const
{
    return m_durations.isEmpty() ? 0 : *std::max_element(m_durations.cbegin(), m_durations.cend());
}

bool MixAndTranscribe::trailingAlignment() const
{
    return m_main.trailingAlignment();
}

void MixAndTranscribe::setTrailingAlignment(bool trailing)
{
    m_main.setTrailingAlignment(trailing);
}

std::optional<QList<double>> MixAndTranscribe::offsets() const
{
    // No offsets at all, rather than a list of zeros, when the tracks are aligned at their start.
    if (!trailingAlignment())
        return std::nullopt;
    const double longest = maxDuration();
    QList<double> offsets;
    offsets.reserve(m_durations.size());
    // Each track waits until it ends together with the longest: durations 60 and 45 give offsets 0
    // and 15.
    for (const double duration : m_durations)
        offsets.append(longest - duration);
    return offsets;
}

QMap<QString, QString> MixAndTranscribe::startedParameters() const
{
    QMap<QString, QString> parameters;
    // Tracks are numbered from 1 and their durations cut to whole numbers, so a first track of
    // 61.9 is sent as "duration 1" = "61".
    for (qsizetype i = 0; i < m_durations.size(); ++i)
        parameters.insert(
            QStringLiteral("duration %1").arg(i + 1), QString::number(static_cast<qint64>(m_durations.at(i))));
    parameters.insert(
        QStringLiteral("alignTracks"), trailingAlignment() ? QStringLiteral("true") : QStringLiteral("false"));
    parameters.insert(QStringLiteral("filesCount"), QString::number(m_urls.size()));
    return parameters;
}

QList<QUrl> MixAndTranscribe::deduplicatePreservingOrder(const QList<QUrl>& urls) const
{
    // Starting from the present list keeps every existing track at its index, with new ones only
    // at the tail; addToList depends on this. Duplicates within `urls` are dropped too.
    QList<QUrl> result = m_urls;
    for (const QUrl& url : urls) {
        if (!result.contains(url))
            result.append(url);
    }
    return result;
}

QList<QUrl> MixAndTranscribe::pickAFile()
{
    FilePanels::OpenOptions options;
    // Media only: a document package holds a finished job, no track to mix.
    options.allowedTypes = {UTType::audio(), UTType::video(), UTType::audiovisualContent(), UTType::mkv()};
    options.allowsMultipleSelection = true;
    options.canChooseDirectories = false;
    return FilePanels::shared()->runOpenPanelForItems(options);
}

void MixAndTranscribe::addFilesFromPanel()
{
    const QList<QUrl> picked = pickAFile();
    if (!picked.isEmpty())
        addToList(picked, false);
}

void MixAndTranscribe::addToList(const QList<QUrl>& urls, bool logFailures)
{
    // The read may answer after this object is gone, so the callback holds a guarded pointer and
    // checks it first.
    QPointer<MixAndTranscribe> self(this);
    m_durationReader.read(urls, [self, urls, logFailures](const MediaDurations::Durations& read) {
        if (!self)
            return;
        if (logFailures) {
            for (qsizetype i = 0; i < urls.size(); ++i) {
                if (!read.at(i))
                    qCCritical(lcMixAndTranscribe, "Failed to extract duration for %s: %s",
                        qUtf8Printable(urls.at(i).fileName()), "the file has no readable duration");
            }
        }
        // Merged with the list as it is now, not as it was when the read began: another read may
        // have added the same files meanwhile.
        const QList<QUrl> merged = self->deduplicatePreservingOrder(urls);
        // Merging never removes anything, so an equal size means that nothing new came in and no
        // signal is due.
        if (merged.size() == self->m_urls.size())
            return;
        QList<double> durations = self->m_durations;
        // Only the new tail needs durations. The first value_or covers a URL the reader does not
        // know, the second a file without a readable duration; both count as 0, so the track is
        // still listed.
        for (qsizetype i = self->m_urls.size(); i < merged.size(); ++i)
            durations.append(self->m_durationReader.known(merged.at(i)).value_or(std::nullopt).value_or(0));
        // Both lists are replaced before the signal, so a listener never sees a URL without its
        // duration.
        self->m_durations = durations;
        self->m_urls = merged;
        Q_EMIT self->urlsChanged();
    });
}

void MixAndTranscribe::dropped(const QUrl& url)
{
    if (!Files::isFile(url)) {
        dropFailed();
        return;
    }
    // Unlike the file panel, a drop asks for unreadable durations to be logged.
    addToList({url}, true);
    Analytics::instance().track(QStringLiteral("App_mixAndTranscribeView_dragAndDropFile_added"),
        {{QStringLiteral("fileExt"), QFileInfo(url.path()).suffix()}});
}

void MixAndTranscribe::dropFailed()
{
    m_alert.show(QStringLiteral("Error"), QStringLiteral("Failed to load the dropped file."));
    Analytics::instance().track(QStringLiteral("App_mixAndTranscribeView_dragAndDropFile_failed"));
}

void MixAndTranscribe::remove(const QUrl& url)
{
    const qsizetype index = m_urls.indexOf(url);
    if (index < 0)
        return;
    // The same index leaves both lists, which keeps the remaining tracks paired with their
    // durations.
    m_urls.removeAt(index);
    m_durations.removeAt(index);
    Q_EMIT urlsChanged();
}

void MixAndTranscribe::reset()
{
    if (m_urls.isEmpty())
        return;
    m_urls.clear();
    m_durations.clear();
    Q_EMIT urlsChanged();
}

void MixAndTranscribe::setCreating(bool creating)
{
    if (m_creating == creating)
        return;
    m_creating = creating;
    Q_EMIT creatingChanged();
}

void MixAndTranscribe::mixAndTranscribe()
{
    if (!canMix())
        return;
    JobFactory::Request request;
    request.category = Store::JobCategory::standard;
    request.inputs = m_urls;
    request.offsets = offsets();
    // Taken now, because the list may change or this object may be gone by the time the job is
    // made.
    const QMap<QString, QString> parameters = startedParameters();
    setCreating(true);

    QFuture<ShownJobPtr> made;
    try {
        made = m_main.jobs().make(request, m_settings);
    } catch (...) {
        // A factory that throws at once becomes a failed future, so the continuation below handles
        // both kinds of failure and the creating flag is always cleared there.
        made = QtFuture::makeExceptionalFuture<ShownJobPtr>(std::current_exception());
    }
    // The interface model outlives the sheet: a sheet closed meanwhile still
    // gets its job on screen.
    QPointer<MixAndTranscribe> self(this);
    QPointer<Main> main(&m_main);
    // The continuation takes the future itself, not its value; that way it also runs on failure or
    // cancellation. Main is its context, so closing the sheet does not drop it.
    made.then(&m_main, [self, main, parameters](QFuture<ShownJobPtr> answer) {
        ShownJobPtr job;
        QString error;
        try {
            answer.waitForFinished();
            // A cancelled future may hold no result, and asking for one would be invalid. The job
            // then stays null and gets the general error text.
            if (!answer.isCanceled() && answer.resultCount() > 0)
                job = answer.result();
            if (!job)
                error = QStringLiteral("The job could not be made.");
        } catch (...) {
            error = Core::messageOf(std::current_exception());
        }
        if (self)
            self->setCreating(false);
        if (!job) {
            qCCritical(lcMixAndTranscribe, "Unable to create the mixed job: %s", qUtf8Printable(error));
            if (self)
                self->m_alert.show(QStringLiteral("Unable to create the job"), error);
            return;
        }
        if (main)
            main->setCurrentJob(job);
        Analytics::instance().track(QStringLiteral("App_mixAndTranscribe_transcription_started"), parameters);
        if (self)
            Q_EMIT self->finished();
    });
}

double MixAndTranscribe::delayFraction(double duration, double maxDuration, bool trailing)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative lengths
    // before the division.
    if (!trailing || !(maxDuration > 0))
        return 0;
    // A track of 45 beside a longest of 60 is delayed by 15 / 60 = 0.25 of the width.
    return std::clamp((maxDuration - duration) / maxDuration, 0.0, 1.0);
}

double MixAndTranscribe::lengthFraction(double duration, double maxDuration)
{
    // Without a usable longest duration the bar fills the whole width. Otherwise 45 of 60 gives
    // 0.75, which together with the delay of 0.25 ends exactly at the right edge.
    if (!(maxDuration > 0))
        return 1;
    return std::clamp(duration / maxDuration, 0.0, 1.0);
}

QString MixAndTranscribe::tooltip(double duration, double maxDuration, bool trailing)
{
    // The delay shown is the same difference that offsets() computes for the track.
    if (trailing) {
        return QStringLiteral("Delay: ") + TrackFormatting::formatDuration(maxDuration - duration)
            + QStringLiteral(",  Duration: ") + TrackFormatting::formatDuration(duration);
    }
    return QStringLiteral("Duration: ") + TrackFormatting::formatDuration(duration);
}

} // namespace Model
