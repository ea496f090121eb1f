/*
 * Builds the three texts that show a stored job: title, subtitle and a full line joining title and
 * date. The constructor fills them silently from a first snapshot; each later snapshot goes
 * through refresh, which sets the timestamp before the texts made from it. The full line is put
 * together from the title and timestamp already held, so it has to be rebuilt after either
 * changes. Dates are worded against the clock's present moment and do not update by themselves as
 * time passes.
 */
#include "Models/TrascribeJob/JobName.h"

#include <QRegularExpression>

namespace Model {

namespace {

// The locale's long date without its weekday and with short month names:
// the medium form ("Dec 3, 2026", "3. Dez. 2026").
QString mediumDate(const QDate& date, const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Takes out only runs of three or four d, so the day number stays: "dddd, MMMM d, yyyy"
    // becomes "MMMM d, yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{3,4}[,.]?\\s*"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    format = format.trimmed();
    if (format.isEmpty())
        return locale.toString(date, QLocale::ShortFormat);
    return locale.toString(date, format);
}

} // namespace

JobName::JobName(const Store::JobSnapshot& snapshot, Clock clock, QObject* parent)
    : QObject(parent)
    , m_clock(std::move(clock))
    , m_category(snapshot.category)
    , m_timestamp(snapshot.modified)
    , m_title(snapshot.name ? *snapshot.name : untitled(snapshot.category))
{
    m_subtitle = subtitleOf(snapshot);
    m_full = m_title + QStringLiteral(" (") + formatted(m_timestamp) + u')';
}

void JobName::refresh(const Store::JobSnapshot& snapshot)
{
    m_timestamp = snapshot.modified;
    if (snapshot.name) {
        if (*snapshot.name != m_title) {
            setTitle(*snapshot.name);
            updateFullString();
        }
    } else {
        setTitle(untitled(m_category));
        updateFullString();
    }
    setSubtitle(subtitleOf(snapshot));
    // Needed even when the name is the same: the timestamp may have moved, or "Yesterday" may now
    // be right where a time stood.
    updateFullString();
}

QString JobName::interruptedText()
{
    return QStringLiteral("Transcription was interrupted");
}

QString JobName::subtitleOf(const Store::JobSnapshot& snapshot) const
{
    // The list shows it without opening the job, so a job left half-done is
    // found before the user wonders where its transcript went.
    const QString date = formatted(snapshot.modified);
    return snapshot.isInterrupted ? date + QStringLiteral(" \u00B7 ") + interruptedText() : date;
}

QString JobName::untitled(Store::JobCategory category)
{
    const QString word = category.rawValue();
    return QStringLiteral("New ") + word.left(1).toUpper() + word.mid(1).toLower();
}

QString JobName::formatted(const QDateTime& date, const QDateTime& now, const QLocale& locale)
{
    const QDateTime local = date.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const QDate today = localNow.date();
    if (local.date() == today)
        return locale.toString(local.time(), QLocale::ShortFormat);
    // Calendar days count here, not hours: at 00:10, a job from 23:50 is already yesterday's.
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // With now at Wednesday 10:00, last Wednesday 11:00 still gives the weekday, while 09:00 gives
    // the date.
    if (local >= localNow.addDays(-7))
        return locale.toString(local.date(), QStringLiteral("dddd"));
    return mediumDate(local.date(), locale);
}

QString JobName::formatted(const QDateTime& date) const
{
    return formatted(date, m_clock.now(), m_clock.locale());
}

void JobName::setTitle(const QString& title)
{
    m_title = title;
    Q_EMIT titleChanged();
}

void JobName::setSubtitle(const QString& subtitle)
{
    m_subtitle = subtitle;
    Q_EMIT subtitleChanged();
}

void JobName::updateFullString()
{
    m_full = m_title + QStringLiteral(" (") + formatted(m_timestamp) + u')';
    Q_EMIT fullChanged();
}

} // namespace Model
