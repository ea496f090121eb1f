#pragma once

#include "Features/Dictation/Services/PasteboardService.h"
#include "Features/Dictation/Services/Slots.h"

#include "Core/SerialExecutor.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Dictation {

// The desktop's delivery: a paste into the focused window with the keys it
// takes (Ctrl+V, or a terminal's own), or
// the text left on the clipboard, one delivery at a time. In a Wayland
// session synthetic keys reach no Wayland window, so the text always stays
// on the clipboard there, unwatched, a past one from the history too. A
// copy is told only once the clipboard, read back, holds the text; a text
// that reached neither the clipboard nor a window is told as such, and the
// user finds it in the dictation history. A dictation pasted into the
// window the last one went to follows it after a space, unless it begins
// with closing punctuation: other applications do not tell what stands
// before their caret, so the last dictation is taken to be there.
class DesktopDelivery final : public Delivery {
public:
    struct Parts {
        PasteboardService::Parts pasteboard;
        // Null: whether this is a Wayland session.
        std::function<bool()> clipboardOnly;
        // Told when the text was left on the clipboard for the user to paste.
        // Main thread.
        std::function<void()> copied;
        // The window with the keyboard focus now; none when it cannot be
        // told, and then no space is put between dictations.
        std::function<std::optional<quint32>()> focusedWindow;
        // Told, with what the user reads, when the text reached neither the
        // clipboard nor a window. Main thread.
        std::function<void(const QString&)> undelivered;
        // The WM_CLASS of the window with the keyboard focus now, which
        // tells the keys it pastes with; empty when it cannot be told. Any
        // thread.
        std::function<QStringList()> focusedClass;
    };

    DesktopDelivery();
    explicit DesktopDelivery(Parts parts);
    ~DesktopDelivery() override;

    bool mayPostEvents() const override;
    void deliver(const QString& text, bool copyToClipboard) override;
    // An earlier dictation from the history: pasted into the focused
    // window, or left on the clipboard where the text always is, after any
    // delivery still under way. Returns at once.
    void paste(const QString& text);

    static QString notCopiedMessage();
    // Where the text always stays on the clipboard (Wayland), why it did not.
    static QString refusedCopyMessage();
    static QString notPastedMessage();

private:
    // Whether `text` pasted right after `before` needs a space between.
    static bool needsSpace(const QString& before, const QString& text);
    // On the worker: leaves the text on the clipboard for the user, and
    // tells how that went.
    void leaveOnClipboard(const QString& text, std::stop_token stop);
    // From the worker, on the main thread unless stopped meanwhile.
    void tell(std::function<void()> told, std::stop_token stop) const;
    // The keys the focused window pastes with. Worker.
    KeyboardService::PasteKeys pasteKeys() const;

    struct Pasted {
        quint32 window = 0;
        QString text;
    };

    std::function<bool()> m_mayPostEvents;
    bool m_clipboardOnly;
    std::function<void()> m_copied;
    std::function<void(const QString&)> m_undelivered;
    std::function<std::optional<quint32>()> m_focusedWindow;
    std::function<QStringList()> m_focusedClass;
    // The last dictation pasted, and where; main thread.
    std::optional<Pasted> m_lastPasted;
    PasteboardService m_pasteboard;
    std::stop_source m_stop;
    Core::SerialExecutor m_work{QStringLiteral("Dictation delivery")};
};

} // namespace Dictation
