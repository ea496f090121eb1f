/*
 * Runs what one row of the history offers: it builds the row's menu from the current state and
 * carries out the entry chosen, through the job's store, the history model or functions handed in
 * as services. Reading and renaming the job are asynchronous: the store answers with a future, and
 * continuations that touch the row first check that it still exists. Two pieces of state outlast a
 * call, the provider being sent to and the rename under way; both block a second start and are
 * announced through changed(), so the menu can be read again. Failed reveals, sends, title
 * generations and renames are told through the asker.
 */
#include "Features/History/Models/RowActions.h"

#include "Models/Settings/Integrations/Settings.h"
#include "Features/TitleGeneration/Services/Service.h"
#include "Models/Formatting/TrackFormatting.h"
#include "Models/JobState/JobState.h"
#include "Models/ShownJob/LeaveAsker.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Models/Settings/Transcript.h"
#include "Models/TrascribeJob/JobName.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Store/JobStore.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/LogCollector/Clipboard.h"

#include "Karvex/Error.h"

#include "Core/Error.h"

#include <QException>
#include <QFileInfo>
#include <QPromise>

namespace History {

namespace {

using Integrations::Provider;

const QString swipeSource = QStringLiteral("swipe");

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The exception being handled, out of the thread pool's wrapper when a
// worker threw it. Only inside a failure handler.
std::exception_ptr currentError()
{
    // Rethrowing is the way to look at the type behind an exception_ptr; the pointer is kept so
    // the same exception can be handed back.
    const std::exception_ptr error = std::current_exception();
    try {
        std::rethrow_exception(error);
    } catch (const QUnhandledException& wrapped) {
        // A wrapper may hold no exception; then the wrapper itself is returned, so the caller
        // still gets something to rethrow.
        if (wrapped.exception())
            return wrapped.exception();
    } catch (...) {
    }
    return error;
}

} // namespace

// The item is a copy, but its store and state are shared pointers, so name, pin and category are
// read live from the same objects the model's entry uses.
RowActions::RowActions(Item item, Model& history, Settings& settings, Services services, QObject* parent)
    : QObject(parent)
    , m_item(std::move(item))
    , m_history(&history)
    , m_settings(&settings)
    , m_services(std::move(services))
{
}

// A job without a state counts as not downloaded, so its menu offers the original files rather
// than the URL.
bool RowActions::isDownloadedJob() const
{
    return m_item.state && m_item.state->category() == Store::JobCategory::download;
}

QString RowActions::providerLabel(Provider provider)
{
    return Integrations::displayName(provider);
}

QString RowActions::providerSymbol(Provider provider)
{
    // There is no default label, so compilers can warn when a provider is added without a symbol.
    // A value outside the enumeration falls through to an empty string.
    switch (provider) {
    case Provider::zapier: return QStringLiteral("bolt.fill");
    case Provider::n8n: return QStringLiteral("point.3.connected.trianglepath.dotted");
    case Provider::make: return QStringLiteral("m.circle.fill");
    case Provider::notion: return QStringLiteral("doc.text.fill");
    case Provider::obsidian: return QStringLiteral("diamond.fill");
    case Provider::custom: return QStringLiteral("link");
    }
    return {};
}

// Built afresh at each call, so labels and flags hold for that moment only and go stale once
// changed() is emitted.
QList<RowActions::MenuEntry> RowActions::menu() const
{
    // A default-made entry serves as the separator and is appended wherever a group ends.
    const MenuEntry divider;
    const bool downloaded = isDownloadedJob();
    QList<MenuEntry> entries;
    entries.append({Action::open, tr("Open"), QStringLiteral("finder")});
    entries.append(divider);
    if (!downloaded) {
        entries.append({Action::reveal, tr("Show in File Manager"), QStringLiteral("finder")});
        entries.append(divider);
    }
    entries.append({Action::copyTranscript, tr("Copy Transcript"), QStringLiteral("doc.on.clipboard")});
    if (downloaded)
        entries.append({Action::copyURL, tr("Copy URL"), QStringLiteral("doc.on.clipboard")});
    const QList<Provider> providers = m_settings && m_settings->integrations()
        ? m_settings->integrations()->configuredProviders()
        : QList<Provider>();
    if (!providers.isEmpty()) {
        // While a send runs, the entry stays with its providers but changes its label and its flag
        // turns false, matching the guard in sendTo(), which ignores a second request.
        MenuEntry send{Action::sendTo, m_sendingTo ? tr("Sending…") : tr("Send to…"), QString(), !m_sendingTo};
        send.providers = providers;
        entries.append(send);
    }
    entries.append(divider);
    // The flag is false during a rename, when startRename() would return at once.
    entries.append({Action::rename, tr("Rename"), QStringLiteral("pencil"), !m_isRenaming});
    // Without a language model the entry could only fail.
    if (m_services.generateTitle && m_settings && TitleGeneration::Service::isAvailable(*m_settings))
        entries.append({Action::generateTitle, tr("Generate AI Title"), QStringLiteral("sparkles.rectangle.stack")});
    entries.append(divider);
    const bool pinned = m_item.state && m_item.state->isPinned();
    entries.append(
        {Action::pin, pinned ? tr("Unpin") : tr("Pin"), pinned ? QStringLiteral("pin.slash") : QStringLiteral("pin")});
    entries.append(divider);
    entries.append({Action::remove, tr("Delete"), QStringLiteral("trash"), true, true});
    return entries;
}

void RowActions::open()
{
    if (m_services.open)
        m_services.open(m_item);
    Analytics::instance().track(QStringLiteral("App_HistoryItem_open_clicked"),
        {{QStringLiteral("isPinned"), flag(m_item.state && m_item.state->isPinned())}});
}

// Shows those original files that still exist: of three inputs with one deleted, two are revealed.
// With none left, or when the job cannot be read, the user gets the same message.
QFuture<void> RowActions::reveal()
{
    Analytics::instance().track(QStringLiteral("App_HistoryItem_finder_clicked"));
    if (!m_item.store)
        return QtFuture::makeReadyFuture();
    // The row can be destroyed while the store is still reading, so the callbacks hold a guarded
    // pointer that turns null with it.
    QPointer<RowActions> self(this);
    return m_item.store->job()
        .then(this,
            [self](const Store::LinkableJob& job) {
                if (!self)
                    return;
                QList<QUrl> existing;
                for (const Store::StoredInput& input : job.inputs()) {
                    // An origin that is not a local file has no path to test or show, so it is
                    // passed over.
                    if (input.origin.isLocalFile() && QFileInfo::exists(input.origin.toLocalFile()))
                        existing.append(input.origin);
                }
                if (existing.isEmpty()) {
                    self->tell(tr("Can't show in file manager"), tr("The original file wasn't found"));
                    return;
                }
                if (self->m_services.reveal)
                    self->m_services.reveal(existing);
            })
        .onFailed(this, [self] {
            if (self)
                self->tell(tr("Can't show in file manager"), tr("The original file wasn't found"));
        });
}

// Hours are not padded, minutes and seconds are: 3725 gives 1:02:05.
QString RowActions::clockText(qint64 seconds)
{
    // The sign is taken off first because the remainder of a negative number is negative in C++;
    // -75 thus becomes -0:01:15 instead of carrying a minus in each part.
    const qint64 whole = seconds < 0 ? -seconds : seconds;
    return QStringLiteral("%1%2:%3:%4")
        .arg(seconds < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 3600)
        .arg((whole % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// Each segment becomes a header line and its text. A start of 65400 and an end of 69999 with the
// tag "Speaker 1" give "[0:01:05 - 0:01:09] Speaker 1: " and the content below; without the end
// time the bracket holds the start alone.
QString RowActions::transcriptText(const Store::LinkableJob& job, bool showEndTime)
{
    // The record as stored: also segments whose source the job view
    // cannot join are part of the transcript.
    const Store::StoredJob& record = job.stored();
    QStringList entries;
    for (const Store::StoredSegment& segment : record.segments) {
        QString speaker;
        if (segment.tag) {
            for (const Store::StoredTag& known : record.tags) {
                // The first tag with the segment's id decides. A tag named Unknown, or an id the
                // record does not list, leaves the segment without a speaker rather than dropping
                // it.
                if (known.id != *segment.tag)
                    continue;
                if (known.content != QLatin1String("Unknown"))
                    speaker = known.content + QStringLiteral(": ");
                break;
            }
        }
        // Integer division drops the fraction, so times are cut to the whole second, not rounded.
        QString header = u'[' + clockText(segment.start / 1000);
        if (showEndTime)
            header += QStringLiteral(" - ") + clockText(segment.end / 1000);
        header += u']';
        entries.append(header + u' ' + speaker + u'\n' + segment.content);
    }
    return entries.join(QStringLiteral("\n\n"));
}

QFuture<void> RowActions::copyTranscript()
{
    Analytics::instance().track(QStringLiteral("App_HistoryItem_copyTranscript_clicked"));
    if (!m_item.store)
        return QtFuture::makeReadyFuture();
    // The setting is read when the job arrives, not at the click, so settings may be gone by then;
    // end times are then left out.
    QPointer<Settings> settings = m_settings;
    // The handler at the end swallows a failed read: the clipboard keeps its content and the
    // returned future still finishes normally.
    return m_item.store->job()
        .then(this,
            [settings](const Store::LinkableJob& job) {
                // An empty transcript must not wipe what the clipboard holds.
                if (job.stored().segments.isEmpty())
                    return;
                const bool showEndTime = settings && settings->transcript() && settings->transcript()->showEndTime();
                Clipboard::shared()->setText(transcriptText(job, showEndTime));
            })
        .onFailed(this, [] {});
}

void RowActions::copyURL()
{
    // The fully encoded form keeps special characters escaped, such as %20 for a space, so the
    // copied text stays one unbroken URL.
    if (m_item.state && m_item.state->downloadedURL())
        Clipboard::shared()->setText(m_item.state->downloadedURL()->toString(QUrl::FullyEncoded));
    Analytics::instance().track(QStringLiteral("App_HistoryItem_copyURL_clicked"));
}

// One send per row at a time. The returned future finishes without an exception even when the send
// fails; the failure is reported by the message alone.
QFuture<void> RowActions::sendTo(Provider provider)
{
    if (m_sendingTo || !m_item.store || !m_settings || !m_settings->integrations())
        return QtFuture::makeReadyFuture();
    Analytics::instance().track(
        QStringLiteral("App_HistoryItem_sendToIntegration_clicked"), {{QStringLiteral("provider"), Integrations::id(provider)}});
    m_sendingTo = provider;
    Q_EMIT changed();

    // QPromise can be moved but not copied, while the closing lambda is copied into several
    // callbacks, so they share one promise.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QPointer<RowActions> self(this);
    // Each path of the send has to end here: it frees the row for the next send and finishes the
    // future. An empty text means there is nothing to tell, either because the send succeeded or
    // because the settings are gone.
    const auto ended = [self, promise](const QString& failure) {
        if (self) {
            self->m_sendingTo.reset();
            Q_EMIT self->changed();
            if (!failure.isEmpty())
                self->tell(tr("Integration Error"), failure);
        }
        promise->finish();
    };
    // Taken before the job is read, so the title sent is the one at the click even if the job is
    // renamed meanwhile.
    const QString title = m_item.state && m_item.state->name() ? m_item.state->name()->title() : QString();
    m_item.store->job()
        .then(this,
            [self, provider, title, ended](const Store::LinkableJob& job) {
                if (!self || !self->m_settings) {
                    ended(QString());
                    return;
                }
                auto channel = self->m_services.send
                    ? self->m_services.send(provider, job, title)
                    : Integrations::Service::shared().send(provider, job, title, *self->m_settings->integrations());
                // The values received are ignored; what counts is the closing callback, whose null
                // error means success and becomes the empty text that ended() expects.
                channel.onReceive(
                    self, [](const Integrations::Service::Sent&) {},
                    [ended](std::exception_ptr error) { ended(error ? Core::messageOf(error) : QString()); });
            })
        .onFailed(this, [ended] { ended(Core::messageOf(currentError())); });
    return promise->future();
}

// Gives the name under which analytics counts a failure, apart from the text shown to the user.
// Errors of neither known type, such as another exception from the store's rename, give
// renameFailed. The pointer must not be null, as rethrowing a null one is undefined.
QString RowActions::failureName(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TitleGeneration::TitleGenerationError& own) {
        switch (own.kind()) {
        case TitleGeneration::TitleGenerationError::Case::emptyInput: return QStringLiteral("emptyInput");
        case TitleGeneration::TitleGenerationError::Case::noLLMConfiguration:
            return QStringLiteral("noLLMConfiguration");
        case TitleGeneration::TitleGenerationError::Case::emptyOutput: return QStringLiteral("emptyOutput");
        }
    } catch (const Karvex::Error& client) {
        return Karvex::Error::name(client.kind());
    } catch (...) {
    }
    return QStringLiteral("renameFailed");
}

QFuture<void> RowActions::generateTitle()
{
    if (!m_services.generateTitle || !m_item.store)
        return QtFuture::makeReadyFuture();
    QPointer<RowActions> self(this);
    // The continuation holds the store itself, so renaming does not depend on the row's item.
    const std::shared_ptr<Store::JobStore> store = m_item.store;
    // Sits at the end of the chain, so it handles a failure of the generation and of the rename
    // alike. It may run only as a failure handler, since currentError() reads the exception being
    // handled.
    const auto failed = [self] {
        const std::exception_ptr error = currentError();
        if (self)
            self->tell(tr("Failed to Generate Title"), Core::messageOf(error));
        const QString name = failureName(error);
        Analytics::instance().track(
            QStringLiteral("App_HistoryItem_generateAITitle_failed"), {{QStringLiteral("error"), name}});
    };
    // The rename returns a future of its own; unwrapping it makes success count only once the
    // title is stored and lets a failed rename reach the handler.
    return m_services.generateTitle(m_item)
        .then(this, [store](const QString& title) { return store->rename(title); })
        .unwrap()
        .then(this, [] { Analytics::instance().track(QStringLiteral("App_HistoryItem_generateAITitle_success")); })
        .onFailed(this, failed);
}

QFuture<void> RowActions::togglePin(const QString& source)
{
    // Read before the toggle, so the event reports the pin as it was when the user clicked:
    // unpinning sends true.
    const bool pinned = m_item.state && m_item.state->isPinned();
    QFuture<void> toggled = m_history ? m_history->togglePinState(m_item) : QtFuture::makeReadyFuture();
    Analytics::instance().track(QStringLiteral("App_HistoryItem_pin_clicked"),
        {{QStringLiteral("isPinned"), flag(pinned)}, {QStringLiteral("source"), source}});
    return toggled;
}

void RowActions::requestDelete(const QString& source)
{
    Analytics::instance().track(QStringLiteral("App_HistoryItem_delete_clicked"), {{QStringLiteral("source"), source}});
    SettingsSections::General* general = m_settings ? m_settings->general() : nullptr;
    // Without general settings or an asker there is no question, and the deletion goes ahead as if
    // confirmation were switched off.
    if (general && general->showDeleteConfirmation() && m_services.asker) {
        const QString full = m_item.state && m_item.state->name() ? m_item.state->name()->full() : QString();
        // The size and contents are gathered just for the question, as this reads the job's files
        // on the calling thread.
        const QString what = m_history ? deletionText(m_history->deletion(m_item)) : QString();
        const QString message = what.isEmpty() ? full : full + QStringLiteral("\n\n") + what;
        const auto answer = m_services.asker->ask(
            {tr("Do you want to delete?"), message, tr("Delete"), tr("Cancel"), true, tr("Do not ask again")});
        if (answer.suppress)
            general->setShowDeleteConfirmation(false);
        if (!answer.confirmed)
            return;
    }
    // The row deletes nothing itself; the service it was given decides how the item is removed.
    if (m_services.remove)
        m_services.remove(m_item);
}

QString RowActions::deletionText(const Model::Deletion& deletion)
{
    QStringList parts{tr("the job with its transcript")};
    if (deletion.hasMedia)
        parts.append(tr("its media"));
    if (deletion.hasRecordingFiles)
        parts.append(tr("its recording files"));
    if (deletion.hasSummary)
        parts.append(tr("its summary"));
    // The last part is split off to be joined with "and": a job with media and a summary reads
    // "the job with its transcript, its media and its summary". The first part is always there, so
    // the list is never empty.
    const QString last = parts.takeLast();
    const QString list = parts.isEmpty() ? last : parts.join(QStringLiteral(", ")) + tr(" and ") + last;
    return tr("This deletes %1, freeing %2.").arg(list, TrackFormatting::formatByteCount(deletion.bytes));
}

void RowActions::startRename()
{
    if (m_isRenaming)
        return;
    // The name and its validity are set before setRenaming() emits, so listeners that open the
    // field find both ready.
    m_newName = m_item.state && m_item.state->name() ? m_item.state->name()->title() : QString();
    m_isNameValid = true;
    setRenaming(true);
    Analytics::instance().track(QStringLiteral("App_HistoryItem_rename_clicked"));
}

// Stores the typed name without surrounding spaces. A name of spaces alone trims to nothing, is
// marked invalid and leaves the field open without asking the store.
QFuture<void> RowActions::commitRename()
{
    if (!m_isRenaming || m_isCommitting)
        return QtFuture::makeReadyFuture();
    const QString trimmed = m_newName.trimmed();
    const bool valid = !trimmed.isEmpty();
    // Signals only when validity flips, so committing an empty name twice announces it once.
    if (valid != m_isNameValid) {
        m_isNameValid = valid;
        Q_EMIT changed();
    }
    if (!valid || !m_item.store)
        return QtFuture::makeReadyFuture();
    // Until the store answers, a second commit and cancelRename() are both ignored; the two
    // handlers below clear the flag.
    m_isCommitting = true;
    Q_EMIT changed();
    QPointer<RowActions> self(this);
    return m_item.store->rename(trimmed)
        .then(this,
            [self] {
                if (!self)
                    return;
                // Cleared before setRenaming() emits, so listeners do not see a closed field that
                // is still committing.
                self->m_isCommitting = false;
                self->setRenaming(false);
            })
        .onFailed(this, [self] {
            const std::exception_ptr error = currentError();
            if (!self)
                return;
            self->m_isCommitting = false;
            Q_EMIT self->changed();
            // The field stays open with what the user typed, so nothing is
            // lost and the user can try again or leave with Escape.
            self->tell(tr("Unable to rename"), tr("Unable to rename: ") + Core::messageOf(error));
        });
}

// Ignored during a commit, because the store has already been asked to rename. The typed text is
// left as it is; startRename() overwrites it next time.
void RowActions::cancelRename()
{
    if (!m_isRenaming || m_isCommitting)
        return;
    m_isNameValid = true;
    setRenaming(false);
}

// Emits both signals after the change, since the menu depends on the state as well as the field.
// It does not compare with the old value, so callers check first.
void RowActions::setRenaming(bool on)
{
    m_isRenaming = on;
    Q_EMIT changed();
    Q_EMIT renamingChanged();
}

// Without an asker the message is dropped silently, so callers need no check of their own.
void RowActions::tell(const QString& title, const QString& message) const
{
    if (m_services.asker)
        m_services.asker->tell({title, message});
}

} // namespace History
