#include "Features/Dictation/Services/PasteboardService.h"

#include "Features/Dictation/Services/KeyboardService.h"
#include "Features/Permissions/Models/Permissions.h"
#include "Services/Desktop/KeyMonitor.h"
#include "Services/Desktop/KeyPresser.h"

#include "Core/MainThread.h"
#include "Core/RunOnMain.h"

#include <QKeySequence>
#include <QLoggingCategory>

#include <atomic>

Q_LOGGING_CATEGORY(lcPaste, "Paste Service")

namespace Dictation {

// What follows one delivery: the user's clipboard to put back, and the
// change count of the clipboard's last change that was ours.
struct PasteboardService::Pending {
    Entries original;
    quint64 ours = 0;
    // Put back, or left alone because someone else copied.
    bool settled = false;
};

PasteboardService::PasteboardService()
    : PasteboardService(Parts{})
{
}

PasteboardService::PasteboardService(Parts parts)
    : m_clipboard(parts.clipboard ? std::move(parts.clipboard) : Clipboard::shared())
    , m_clock(parts.clock ? *parts.clock : Core::MonotonicClock::system())
    , m_monitor(parts.monitor ? *parts.monitor : KeyMonitor::shared())
    , m_mayPostEvents(parts.mayPostEvents ? std::move(parts.mayPostEvents)
                                          : [] { return Permissions::Control(Permissions::Kind::cgEvents).isAllowed(); })
    , m_selection(std::move(parts.selection))
{
}

PasteboardService::~PasteboardService() = default;

QString PasteboardService::withoutControlCharacters(const QString& text)
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const bool control = code < 0x20 || (code >= 0x80 && code <= 0x9f);
        if (!control || code == u'\n' || code == u'\t')
            kept.append(c);
    }
    return kept;
}

QString PasteboardService::trimmed(const QString& text)
{
    return withoutControlCharacters(text).trimmed();
}

bool PasteboardService::onMain(const std::function<void()>& work, std::stop_token stop) const
{
    return Core::runOnMain(work, stop);
}

bool PasteboardService::isEmpty(std::stop_token stop) const
{
    bool empty = true;
    onMain([&] { empty = m_clipboard->snapshot().isEmpty() && m_clipboard->text().isEmpty(); }, stop);
    return empty;
}

namespace {

bool waitFor(const Core::MonotonicClock& clock, std::chrono::milliseconds timeout, std::stop_token stop,
    const std::function<bool()>& condition)
{
    const auto end = clock.now() + timeout;
    for (auto now = clock.now(); now < end; now = clock.now()) {
        if (condition())
            return true;
        const auto step = std::min<Core::MonotonicClock::Duration>(PasteboardService::pollInterval, end - now);
        if (!clock.sleepFor(step, stop))
            return false;
    }
    return condition();
}

} // namespace

bool PasteboardService::waitForEmpty(std::chrono::milliseconds timeout, std::stop_token stop) const
{
    return waitFor(m_clock, timeout, stop, [&] { return isEmpty(stop); });
}

bool PasteboardService::waitForString(std::chrono::milliseconds timeout, std::stop_token stop) const
{
    return waitFor(m_clock, timeout, stop, [&] {
        bool has = false;
        onMain([&] { has = !m_clipboard->text().isEmpty(); }, stop);
        return has;
    });
}

std::optional<PasteError> PasteboardService::paste(
    const QString& text, std::stop_token stop, const KeyboardService::PasteKeys& keys)
{
    if (trimmed(text).isEmpty())
        return std::nullopt;
    if (!m_mayPostEvents()) {
        qCCritical(lcPaste, "Accessibility permission denied - cannot paste");
        return PasteError::accessibilityDenied;
    }
    if (!autoPaste(text, stop, keys))
        return PasteError::notTaken;
    return std::nullopt;
}

bool PasteboardService::autoPaste(const QString& text, std::stop_token stop, const KeyboardService::PasteKeys& keys)
{
    const QString words = trimmed(text);
    if (words.isEmpty())
        return false;
    const QString chord = QKeySequence(keys.chord).toString(QKeySequence::PortableText);
    qCInfo(lcPaste, "Pasting content of %lld characters with %s", static_cast<long long>(text.size()),
        qUtf8Printable(chord));
    Entries original = takeOriginal(stop);
    const std::optional<quint64> placed = place(words, true, stop);
    if (!placed) {
        // The keys would paste whatever the clipboard holds instead.
        restoreNow(original, stop);
        return false;
    }
    std::optional<Lent> lent;
    if (keys.fromPrimarySelection) {
        lent = lendSelection(words, stop);
        if (!lent) {
            restoreNow(original, stop);
            return false;
        }
    }
    const Clipboard& read = lent ? *m_selection : *m_clipboard;
    const quint64 ours = lent ? lent->ours : *placed;
    std::optional<quint64> readsBefore;
    onMain([&] { readsBefore = read.readCount(); }, stop);
    ::KeyPresser::shared().press(keys.chord);
    ::KeyPresser::shared().release(keys.chord);
    bool taken = true;
    if (!readsBefore) {
        qCInfo(lcPaste, "Typed %s with %lld characters to paste", qUtf8Printable(chord),
            static_cast<long long>(words.size()));
    } else {
        // A copy by someone else since ours hides whether the window read it.
        taken = waitFor(m_clock, takeWait, stop, [&] {
            bool seen = false;
            onMain([&] { seen = read.readCount().value_or(0) > *readsBefore || read.changeCount() != ours; }, stop);
            return seen;
        });
        if (stop.stop_requested())
            taken = false;
        else if (taken)
            qCInfo(lcPaste, "Pasted %lld characters", static_cast<long long>(words.size()));
        else
            qCWarning(lcPaste, "No window took the paste of %lld characters (%s)",
                static_cast<long long>(words.size()), qUtf8Printable(chord));
    }
    follow(
        [this, lent](std::stop_token stop, Pending& pending) {
            if (!m_clock.sleepFor(restoreDelay, stop))
                return;
            restore(pending, true, stop);
            if (lent)
                giveBackSelection(*lent, stop);
        },
        std::move(original), *placed);
    return taken;
}

std::optional<PasteboardService::Lent> PasteboardService::lendSelection(const QString& text, std::stop_token stop)
{
    if (!m_selection) {
        qCCritical(lcPaste, "No primary selection to paste from");
        return std::nullopt;
    }
    Lent lent;
    bool held = false;
    if (!onMain(
            [&] {
                lent.original = m_selection->snapshot();
                m_selection->setText(text);
                lent.ours = m_selection->changeCount();
                held = m_selection->text() == text;
            },
            stop))
        return std::nullopt;
    if (!held) {
        qCCritical(lcPaste, "The primary selection did not take the text");
        return std::nullopt;
    }
    return lent;
}

void PasteboardService::giveBackSelection(const Lent& lent, std::stop_token stop)
{
    // Unless something was marked since.
    onMain(
        [&] {
            if (m_selection->changeCount() == lent.ours)
                m_selection->restore(lent.original);
        },
        stop);
}

bool PasteboardService::copyToClipboard(const QString& text, bool watch, std::stop_token stop)
{
    const QString words = trimmed(text);
    if (words.isEmpty())
        return false;
    qCInfo(lcPaste, "Copying %lld characters to the clipboard", static_cast<long long>(text.size()));
    Entries original = takeOriginal(stop);
    const std::optional<quint64> placed = place(words, false, stop);
    if (!placed) {
        restoreNow(original, stop);
        return false;
    }
    if (!watch)
        return true;

    // The watch wakes the follower: at the user's Ctrl+V, or when stopped.
    std::stop_source wake;
    auto pasted = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<KeyMonitor::Watch> keys;
    onMain(
        [&] {
            keys = m_monitor.watchPaste([wake, pasted]() mutable {
                pasted->store(true);
                wake.request_stop();
            });
        },
        stop);
    if (!keys) {
        qCCritical(lcPaste, "Unable to watch for Ctrl+V; the text stays on the clipboard");
        return true;
    }
    qCInfo(lcPaste, "Watching for Ctrl+V");
    follow(
        [this, wake, pasted, keys](std::stop_token stop, Pending& pending) mutable {
            std::stop_callback stopWakes(stop, [wake]() mutable { wake.request_stop(); });
            const auto unwatch = [&keys] {
                // The watch belongs to the main thread.
                Core::postToMain([keys = std::move(keys)]() mutable { keys.reset(); });
            };
            for (int check = 0; check < watchChecks; ++check) {
                if (!m_clock.sleepFor(watchInterval, wake.get_token())) {
                    if (!pasted->load() || stop.stop_requested()) {
                        unwatch();
                        return;
                    }
                    qCInfo(lcPaste, "Detected Ctrl+V");
                    // The target application reads the clipboard first.
                    if (m_clock.sleepFor(pastedDelay, stop))
                        restore(pending, false, stop);
                    unwatch();
                    return;
                }
                bool overwritten = false;
                onMain(
                    [&] {
                        overwritten = m_clipboard->changeCount() != pending.ours;
                        if (overwritten)
                            pending.settled = true;
                    },
                    stop);
                if (overwritten) {
                    qCInfo(lcPaste, "Clipboard was overwritten externally, skipping restoration");
                    unwatch();
                    return;
                }
            }
            qCInfo(lcPaste, "Monitoring timed out after 20 seconds, restoring clipboard");
            restore(pending, false, stop);
            unwatch();
        },
        std::move(original), *placed);
    return true;
}

PasteboardService::Entries PasteboardService::takeOriginal(std::stop_token stop)
{
    std::shared_ptr<Pending> pending;
    std::jthread follower;
    {
        std::lock_guard lock(m_mutex);
        pending = std::exchange(m_pending, nullptr);
        follower = std::move(m_follower);
    }
    if (follower.joinable()) {
        follower.request_stop();
        follower.join();
    }
    Entries original;
    onMain(
        [&] {
            // A restore still to come keeps the user's clipboard, as long
            // as nobody copied since our own text went on.
            if (pending && !pending->settled && m_clipboard->changeCount() == pending->ours)
                original = pending->original;
            else
                original = m_clipboard->snapshot();
        },
        stop);
    return original;
}

std::optional<quint64> PasteboardService::place(const QString& text, bool wait, std::stop_token stop)
{
    if (!onMain([&] { m_clipboard->clear(); }, stop))
        return std::nullopt;
    if (wait && !waitForEmpty(settleWait, stop))
        qCCritical(lcPaste, "Clipboard did not clear within timeout");
    // Counted with the change itself: a copy by someone else while we wait
    // for the text to show is theirs.
    quint64 count = 0;
    if (!onMain(
            [&] {
                m_clipboard->setText(text);
                count = m_clipboard->changeCount();
            },
            stop))
        return std::nullopt;
    if (wait && !waitForString(settleWait, stop))
        qCCritical(lcPaste, "Clipboard string was not set within timeout");
    // A copy by someone else since ours means the clipboard took ours.
    bool held = false;
    std::optional<bool> desktop;
    if (!onMain(
            [&] {
                desktop = m_clipboard->desktopHoldsOurs();
                held = (desktop ? *desktop : m_clipboard->text() == text) || m_clipboard->changeCount() != count;
            },
            stop))
        return std::nullopt;
    // The desktop hears of our copy once the toolkit has sent it, between
    // two turns of the main thread.
    const auto deadline = m_clock.now() + desktopWait;
    while (desktop && !held && m_clock.now() < deadline) {
        if (!m_clock.sleepFor(pollInterval, stop))
            return std::nullopt;
        if (!onMain(
                [&] {
                    desktop = m_clipboard->desktopHoldsOurs();
                    held = (desktop && *desktop) || m_clipboard->changeCount() != count;
                },
                stop))
            return std::nullopt;
    }
    if (!held) {
        if (desktop)
            qCCritical(lcPaste, "The clipboard did not take the text: other applications do not see it there");
        else
            qCCritical(lcPaste, "The clipboard did not take the text");
        return std::nullopt;
    }
    return count;
}

void PasteboardService::restoreNow(const Entries& original, std::stop_token stop)
{
    // Our clearing emptied it: what the user had goes back, unless the
    // desktop refuses that too.
    onMain([&] { m_clipboard->restore(original); }, stop);
}

void PasteboardService::follow(std::function<void(std::stop_token, Pending&)> work, Entries original, quint64 placed)
{
    auto pending = std::make_shared<Pending>();
    pending->original = std::move(original);
    pending->ours = placed;
    std::lock_guard lock(m_mutex);
    m_pending = pending;
    m_follower = std::jthread([work = std::move(work), pending](std::stop_token stop) { work(stop, *pending); });
}

void PasteboardService::restore(Pending& pending, bool clearFirst, std::stop_token stop)
{
    bool ours = false;
    onMain(
        [&] {
            ours = m_clipboard->changeCount() == pending.ours;
            if (!ours) {
                pending.settled = true;
                return;
            }
            if (clearFirst) {
                m_clipboard->clear();
                pending.ours = m_clipboard->changeCount();
            }
        },
        stop);
    if (!ours) {
        qCInfo(lcPaste, "Clipboard was overwritten externally, skipping restoration");
        return;
    }
    // The count taken with our clearing stays ours: whatever changes while
    // we wait is someone else's copy.
    if (clearFirst) {
        waitForEmpty(settleWait, stop);
        if (!m_clock.sleepFor(restorePause, stop))
            return;
    }
    bool restored = false;
    onMain(
        [&] {
            pending.settled = true;
            if (m_clipboard->changeCount() != pending.ours)
                return;
            m_clipboard->restore(pending.original);
            restored = true;
        },
        stop);
    if (restored)
        qCInfo(lcPaste, "Original clipboard contents restored");
    else if (pending.settled)
        qCInfo(lcPaste, "Clipboard was overwritten externally, skipping restoration");
}

} // namespace Dictation
