#pragma once

#include "Features/Dictation/Services/KeyboardService.h"
#include "Utilities/LogCollector/Clipboard.h"

#include "Core/MonotonicClock.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

class KeyMonitor;

namespace Dictation {

enum class PasteError {
    accessibilityDenied,
    // The clipboard did not take the text, so no key was pressed; or no
    // window read it after the keys.
    notTaken,
};

// Puts dictated text where the user types: on the clipboard, pasted with
// the keys the focused window takes (Ctrl+V in most; some terminals paste
// the primary selection, which then holds it too), and the user's own
// clipboard and selection put back afterwards. Where the clipboard tells
// reads, a paste is done only once a window has read the text.
//
// Its operations block and run on a worker, one at a time (the desktop
// delivery's own); every clipboard read and write is made on the main
// thread and every wait is a sleep on the clock. What follows a delivery
// (the restore after a paste, the watch for the user's Ctrl+V) goes on by
// itself and is ended early by the next delivery, which then keeps the
// clipboard that was to be put back as the user's own. A restore happens
// only while nobody changed the clipboard since our own text went on it,
// so a newer copy by the user wins. Texts are never logged, only lengths.
class PasteboardService {
public:
    using Entries = QList<Clipboard::Entry>;

    static constexpr std::chrono::milliseconds settleWait{100};
    static constexpr std::chrono::milliseconds restoreDelay{800};
    static constexpr std::chrono::milliseconds restorePause{100};
    static constexpr std::chrono::milliseconds pollInterval{5};
    // The clipboard delivery: after the user's Ctrl+V, before the restore;
    // between checks for someone else's copy; and how many checks.
    static constexpr std::chrono::milliseconds pastedDelay{200};
    static constexpr std::chrono::milliseconds watchInterval{250};
    static constexpr int watchChecks = 80;
    // How long a paste waits for the window to read the text, where the
    // clipboard tells reads.
    static constexpr std::chrono::milliseconds takeWait{3000};
    // How long a copy waits for the desktop's clipboard, as other
    // applications read it, to hold the text, where that can be seen.
    static constexpr std::chrono::milliseconds desktopWait{1000};

    struct Parts {
        std::shared_ptr<Clipboard> clipboard;
        const Core::MonotonicClock* clock = nullptr;
        KeyMonitor* monitor = nullptr;
        // Whether synthetic key presses reach other applications.
        std::function<bool()> mayPostEvents;
        // The X primary selection, for windows that paste from it; none
        // here unless given.
        std::shared_ptr<Clipboard> selection;
    };

    // Empty parts are the application's own (the shared clipboard, clock,
    // key monitor and permission).
    PasteboardService();
    explicit PasteboardService(Parts parts);
    ~PasteboardService();

    PasteboardService(const PasteboardService&) = delete;
    PasteboardService& operator=(const PasteboardService&) = delete;

    // Without `\n` and `\t`, control characters have no place in typed text.
    static QString withoutControlCharacters(const QString& text);

    bool isEmpty(std::stop_token stop) const;
    bool waitForEmpty(std::chrono::milliseconds timeout, std::stop_token stop) const;
    bool waitForString(std::chrono::milliseconds timeout, std::stop_token stop) const;

    // Pastes into the focused window with `keys` when the desktop allows
    // synthetic key presses; a blank text does nothing.
    std::optional<PasteError> paste(
        const QString& text, std::stop_token stop = {}, const KeyboardService::PasteKeys& keys = {});
    // The same without asking for the permission (the caller did). Answers
    // whether a window took the text: where the clipboard tells reads, one
    // must read it within `takeWait` of the keys; elsewhere the keys pressed
    // with the text on the clipboard are all that can be told.
    bool autoPaste(const QString& text, std::stop_token stop = {}, const KeyboardService::PasteKeys& keys = {});
    // Leaves the text on the clipboard for the user's own Ctrl+V, then puts
    // their clipboard back 0.2 s after it, or after 20 s, unless someone
    // copied meanwhile. Without a key monitor (`watch` false, or none here)
    // the text simply stays. Returns once the text is on the clipboard,
    // answering whether the clipboard holds it, as other applications read
    // it where that can be seen, else as read back: a desktop may refuse the
    // copy (a Wayland compositor without a seat or input serial).
    bool copyToClipboard(const QString& text, bool watch = true, std::stop_token stop = {});

private:
    struct Pending;
    // The primary selection while it holds a paste: what it held before,
    // and the change count of our text on it. Given back with the
    // clipboard's restore; a delivery that cuts the restore short finds our
    // text on it as the user's.
    struct Lent {
        Entries original;
        quint64 ours = 0;
    };

    static QString trimmed(const QString& text);
    // The user's clipboard: the one a pending restore still holds, else a
    // snapshot taken now. Ends what followed the last delivery.
    Entries takeOriginal(std::stop_token stop);
    // Puts the text on and answers the change count right after; none when
    // the clipboard, read back, does not hold it.
    std::optional<quint64> place(const QString& text, bool wait, std::stop_token stop);
    std::optional<Lent> lendSelection(const QString& text, std::stop_token stop);
    void giveBackSelection(const Lent& lent, std::stop_token stop);
    // Puts the user's clipboard back at once, after a failed delivery.
    void restoreNow(const Entries& original, std::stop_token stop);
    void follow(std::function<void(std::stop_token, Pending&)> work, Entries original, quint64 placed);
    // Puts `pending`'s original back unless the clipboard changed since.
    void restore(Pending& pending, bool clearFirst, std::stop_token stop);
    bool onMain(const std::function<void()>& work, std::stop_token stop) const;

    std::shared_ptr<Clipboard> m_clipboard;
    const Core::MonotonicClock& m_clock;
    KeyMonitor& m_monitor;
    std::function<bool()> m_mayPostEvents;
    std::shared_ptr<Clipboard> m_selection;

    std::mutex m_mutex;
    std::shared_ptr<Pending> m_pending;
    std::jthread m_follower;
};

} // namespace Dictation
