#include "Models/TrascribeJob/Transcript/VisibleSegment.h"

#include "Utilities/Extensions/Color.h"

#include "Store/Errors/Errors.h"
#include "Store/Model/Tag.h"

#include "Core/MainThread.h"
#include "Core/WhenFinished.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcVisibleSegment, "orvanta.Transcript.VisibleSegment")

namespace Model {

namespace {

// Runs `write` on the main thread's queue, after the assignment returned, and
// hands its outcome to `done` there. Failures other than a refusal are the
// store's to report (through its snapshots); they are logged here.
template <typename Write, typename Done> void queueWrite(Write write, Done done)
{
    Core::postToMain([write = std::move(write), done = std::move(done)]() mutable {
        // The store finishes the write on its own thread, maybe while this
        // waits for it to be attached: no `then` (see whenFinished).
        Core::whenFinished(
            write(), QCoreApplication::instance(), [done = std::move(done)](QFuture<Store::LinkableSegment> finished) mutable {
                try {
                    finished.result();
                    done(nullptr);
                } catch (const Store::Errors& error) {
                    qCWarning(lcVisibleSegment) << "The store refused an edit:" << error.userMessage();
                    done(&error);
                } catch (const std::exception& error) {
                    qCWarning(lcVisibleSegment) << "Unable to store an edit:" << error.what();
                }
            });
    });
}

void ignoreOutcome(const Store::Errors*)
{
}

} // namespace

QString VisibleSegment::rawValue(Label label)
{
    switch (label) {
    case Label::decision:
        return QStringLiteral("Decision");
    case Label::actionItem:
        return QStringLiteral("Action Item");
    case Label::question:
        return QStringLiteral("Question");
    case Label::highlight:
        return QStringLiteral("Highlight");
    case Label::positive:
        return QStringLiteral("Positive");
    case Label::negative:
        return QStringLiteral("Negative");
    }
    return {};
}

QList<VisibleSegment::Label> VisibleSegment::allLabels()
{
    return {Label::decision, Label::actionItem, Label::question, Label::highlight, Label::positive, Label::negative};
}

std::optional<VisibleSegment::Label> VisibleSegment::labelFrom(const QString& raw)
{
    for (const Label label : allLabels()) {
        if (rawValue(label) == raw)
            return label;
    }
    return std::nullopt;
}

VisibleSegment::VisibleSegment(QString id, std::int64_t startTimeMillis, std::int64_t endTimeMillis, QString text,
    TagPtr tag, std::optional<Label> label, std::optional<QString> comment, std::shared_ptr<Store::JobStore> store,
    std::optional<Store::LinkableSegment> stored, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_stored(std::move(stored))
    , m_originalStartTimeMillis(startTimeMillis)
    , m_originalEndTimeMillis(endTimeMillis)
    , m_id(std::move(id))
    , m_startTimeMillis(startTimeMillis)
    , m_endTimeMillis(endTimeMillis)
    , m_text(std::move(text))
    , m_tag(std::move(tag))
    , m_label(label)
    , m_comment(std::move(comment))
    , m_acceptedStart(startTimeMillis)
    , m_acceptedEnd(endTimeMillis)
{
}

std::shared_ptr<VisibleSegment> VisibleSegment::fromStored(
    std::shared_ptr<Store::JobStore> store, const Store::LinkableSegment& stored, TagPtr tag)
{
    return std::make_shared<VisibleSegment>(stored.id(), stored.start(), stored.end(), stored.content(), std::move(tag),
        std::nullopt, std::nullopt, std::move(store), stored);
}

void VisibleSegment::setStartTimeMillis(std::int64_t value)
{
    m_startTimeMillis = value;
    Q_EMIT startTimeMillisChanged();
    Q_EMIT changed(Change::startTime);
    writeTime(TimeEnd::start, value);
}

void VisibleSegment::setEndTimeMillis(std::int64_t value)
{
    m_endTimeMillis = value;
    Q_EMIT endTimeMillisChanged();
    Q_EMIT changed(Change::endTime);
    writeTime(TimeEnd::end, value);
}

void VisibleSegment::writeTime(TimeEnd which, std::int64_t assigned)
{
    if (!writesBack())
        return;
    // The task sends the value the property holds when it runs, so a burst of
    // assignments sends the latest one each time.
    auto sent = std::make_shared<std::int64_t>(assigned);
    QPointer<VisibleSegment> self(this);
    queueWrite(
        [self, store = m_store, stored = *m_stored, which, sent] {
            if (self)
                *sent = which == TimeEnd::start ? self->m_startTimeMillis : self->m_endTimeMillis;
            return which == TimeEnd::start ? store->updateStartTime(stored, double(*sent))
                                           : store->updateEndTime(stored, double(*sent));
        },
        [self, which, sent](const Store::Errors* refused) {
            if (!self)
                return;
            if (!refused) {
                (which == TimeEnd::start ? self->m_acceptedStart : self->m_acceptedEnd) = *sent;
            } else if (refused->kind() == Store::Errors::Case::invalidTime) {
                self->revertTime(which, *sent);
            }
        });
}

void VisibleSegment::revertTime(TimeEnd which, std::int64_t refused)
{
    if (which == TimeEnd::start) {
        if (m_startTimeMillis != refused)
            return;
        m_startTimeMillis = m_acceptedStart;
        Q_EMIT startTimeMillisChanged();
        Q_EMIT changed(Change::startTime);
    } else {
        if (m_endTimeMillis != refused)
            return;
        m_endTimeMillis = m_acceptedEnd;
        Q_EMIT endTimeMillisChanged();
        Q_EMIT changed(Change::endTime);
    }
}

void VisibleSegment::setText(const QString& value)
{
    m_text = value;
    Q_EMIT textChanged();
    Q_EMIT changed(Change::text);
    if (!writesBack())
        return;
    queueWrite(
        [store = m_store, stored = *m_stored, value] { return store->updateText(stored, value); }, ignoreOutcome);
}

void VisibleSegment::setTag(const TagPtr& value)
{
    m_tag = value;
    Q_EMIT tagChanged();
    Q_EMIT changed(Change::tag);
    if (!writesBack() || !value)
        return;
    QPointer<VisibleSegment> self(this);
    queueWrite(
        [self, store = m_store, stored = *m_stored, assigned = value, id = value->id(), name = value->content()] {
            const TagPtr current = self && self->m_tag ? self->m_tag : assigned;
            if (current->isUnknown())
                return store->updateTag(stored, Store::Tag::emptyTag());
            return store->updateTag(stored, Store::GenericTag(id, name, Color::rgba(current->color()), false));
        },
        ignoreOutcome);
}

void VisibleSegment::setLabel(const std::optional<Label>& value)
{
    m_label = value;
    Q_EMIT labelChanged();
    Q_EMIT changed(Change::label);
    if (!writesBack())
        return;
    QPointer<VisibleSegment> self(this);
    queueWrite(
        [self, store = m_store, stored = *m_stored, assigned = value] {
            const std::optional<Label> label = self ? self->m_label : assigned;
            return store->updateLabel(stored, label ? rawValue(*label) : QString());
        },
        ignoreOutcome);
}

void VisibleSegment::setComment(const std::optional<QString>& value)
{
    m_comment = value;
    Q_EMIT commentChanged();
    Q_EMIT changed(Change::comment);
    if (!writesBack())
        return;
    QPointer<VisibleSegment> self(this);
    queueWrite(
        [self, store = m_store, stored = *m_stored, assigned = value] {
            const std::optional<QString> comment = self ? self->m_comment : assigned;
            return store->updateComment(stored, comment.value_or(QString()));
        },
        ignoreOutcome);
}

void VisibleSegment::setCurrentlyPlaying(bool value)
{
    m_currentlyPlaying = value;
    Q_EMIT currentlyPlayingChanged();
    Q_EMIT changed(Change::playing);
}

} // namespace Model
