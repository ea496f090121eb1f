/*
 * Turns the listed files into one job on a common timeline. The durations give the longest file,
 * from which come the offsets sent with the job and the fractions drawn in each row. The alignment
 * choice lives in the interface model and is only passed through here. Making the job is
 * asynchronous: the sheet is marked as creating, and one continuation handles success and failure
 * alike, even when the sheet has gone by then.
 */
#include "Screens/Main/Models/MixAndTranscribe.h"

#include "Screens/Main/Models/Main.h"
#include "Models/Formatting/TrackFormatting.h"
#include "Utilities/Analytics/Analytics.h"

#include "Core/Error.h"

#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcMixAndTranscribe, "orvanta.MixAndTranscribe")

namespace Model {

MixAndTranscribe::MixAndTranscribe(
    Main& main, ::Settings& settings, MediaDurations::Reader readDuration, QObject* parent)
    : MediaFileList(
        std::move(readDuration), QStringLiteral("App_mixAndTranscribeView_dragAndDropFile"), lcMixAndTranscribe, parent)
    , m_main(main)
    , m_settings(settings)
{
    // The choice is stored in the interface model, so a change made elsewhere reaches the sheet's
    // listeners too.
    connect(&m_main, &Main::trailingAlignmentChanged, this, &MixAndTranscribe::trailingAlignmentChanged);
}

double MixAndTranscribe::maxDuration() const
{
    // `max_element` returns the end iterator for an empty list, which must not be dereferenced.
    return durations().isEmpty() ? 0 : *std::max_element(durations().cbegin(), durations().cend());
}

bool MixAndTranscribe::trailingAlignment() const
{
    return m_main.trailingAlignment();
}

void MixAndTranscribe::setTrailingAlignment(bool trailing)
{
    m_main.setTrailingAlignment(trailing);
}

// Durations of 60, 45 and 0 seconds give offsets of 0, 15 and 60: an unreadable file, listed with
// 0, starts where the longest one ends.
std::optional<QList<double>> MixAndTranscribe::offsets() const
{
    if (!trailingAlignment())
        return std::nullopt;
    const double longest = maxDuration();
    QList<double> offsets;
    offsets.reserve(durations().size());
    for (const double duration : durations())
        offsets.append(longest - duration);
    return offsets;
}

// Files are numbered from 1 and durations cut to whole seconds: 61.9 for the first file becomes
// "duration 1" = "61".
QMap<QString, QString> MixAndTranscribe::startedParameters() const
{
    QMap<QString, QString> parameters;
    for (qsizetype i = 0; i < durations().size(); ++i)
        parameters.insert(
            QStringLiteral("duration %1").arg(i + 1), QString::number(static_cast<qint64>(durations().at(i))));
    parameters.insert(
        QStringLiteral("alignTracks"), trailingAlignment() ? QStringLiteral("true") : QStringLiteral("false"));
    parameters.insert(QStringLiteral("filesCount"), QString::number(urls().size()));
    return parameters;
}

void MixAndTranscribe::remove(const QUrl& url)
{
    removeFromList(url);
}

void MixAndTranscribe::reset()
{
    if (urls().isEmpty())
        return;
    clearList();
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
    // Inputs, offsets and parameters are all taken now, so they describe the same list even if it
    // changes while the job is being made.
    JobFactory::Request request;
    request.category = Store::JobCategory::standard;
    request.inputs = urls();
    request.offsets = offsets();
    const QMap<QString, QString> parameters = startedParameters();
    // From here `canMix` is false, so a second press does nothing until the continuation resets
    // it.
    setCreating(true);

    QFuture<ShownJobPtr> made;
    // An exception thrown by the call itself becomes a failed future, so it takes the same path as
    // a later failure and the creating state is still reset.
    try {
        made = m_main.jobs().make(request, m_settings);
    } catch (...) {
        made = QtFuture::makeExceptionalFuture<ShownJobPtr>(std::current_exception());
    }
    // The interface model outlives the sheet: a sheet closed meanwhile still
    // gets its job on screen.
    QPointer<MixAndTranscribe> self(this);
    QPointer<Main> main(&m_main);
    // The continuation takes the future rather than its value, so it also runs after an exception
    // or a cancellation. It runs in the interface model's thread.
    made.then(&m_main, [self, main, parameters](QFuture<ShownJobPtr> answer) {
        ShownJobPtr job;
        QString error;
        try {
            answer.waitForFinished();
            // A cancelled future has no result to take; the job then stays null and gets the
            // general message below.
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
                self->alert().show(QStringLiteral("Unable to create the job"), error);
            return;
        }
        if (main)
            main->setCurrentJob(job);
        Analytics::instance().track(QStringLiteral("App_mixAndTranscribe_transcription_started"), parameters);
        // Comes last, when the job is already current, since the sheet closes on it.
        if (self)
            Q_EMIT self->finished();
    });
}

// For a file of 45 seconds in a timeline of 60 this gives 0.25 and `lengthFraction` gives 0.75, so
// the bar is filled up to its end.
double MixAndTranscribe::delayFraction(double duration, double maxDuration, bool trailing)
{
    if (!trailing || !(maxDuration > 0))
        return 0;
    return std::clamp((maxDuration - duration) / maxDuration, 0.0, 1.0);
}

double MixAndTranscribe::lengthFraction(double duration, double maxDuration)
{
    // With no readable duration at all there is no scale, so each bar is drawn full. The negated
    // comparison also catches NaN.
    if (!(maxDuration > 0))
        return 1;
    return std::clamp(duration / maxDuration, 0.0, 1.0);
}

QString MixAndTranscribe::tooltip(double duration, double maxDuration, bool trailing)
{
    if (trailing) {
        return QStringLiteral("Delay: ") + TrackFormatting::formatDuration(maxDuration - duration)
            + QStringLiteral(",  Duration: ") + TrackFormatting::formatDuration(duration);
    }
    return QStringLiteral("Duration: ") + TrackFormatting::formatDuration(duration);
}

} // namespace Model
