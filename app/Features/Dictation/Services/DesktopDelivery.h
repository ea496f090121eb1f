#pragma once

#include "Features/Dictation/Services/PasteboardService.h"
#include "Features/Dictation/Services/Slots.h"

#include "Core/SerialExecutor.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Dictation {

// The desktop's delivery: a paste with Ctrl+V into the focused window, or
// the text left on the clipboard, one delivery at a time. In a Wayland
// session synthetic keys reach no Wayland window, so the text always stays
// on the clipboard there, unwatched. A dictation pasted into the window the
// last one went to follows it after a space, unless it begins with closing
// punctuation: other applications do not tell what stands before their
// caret, so the last dictation is taken to be there.
class DesktopDelivery final : public Delivery {
public:
    struct Parts {
        PasteboardService::Parts pasteboard;
        // Null: whether this is a Wayland session.
        std::function<bool()> clipboardOnly;
        // Told when the text was left on the clipboard for the user to paste.
        std::function<void()> copied;
        // The window with the keyboard focus now; none when it cannot be
        // told, and then no space is put between dictations.
        std::function<std::optional<quint32>()> focusedWindow;
    };

    DesktopDelivery();
    explicit DesktopDelivery(Parts parts);
    ~DesktopDelivery() override;

    bool mayPostEvents() const override;
    void deliver(const QString& text, bool copyToClipboard) override;
    // An earlier dictation from the history: pasted into the focused
    // window, after any delivery still under way. Returns at once.
    void paste(const QString& text);

private:
    // Whether `text` pasted right after `before` needs a space between.
    static bool needsSpace(const QString& before, const QString& text);

    struct Pasted {
        quint32 window = 0;
        QString text;
    };

    std::function<bool()> m_mayPostEvents;
    bool m_clipboardOnly;
    std::function<void()> m_copied;
    std::function<std::optional<quint32>()> m_focusedWindow;
    // The last dictation pasted, and where; main thread.
    std::optional<Pasted> m_lastPasted;
    PasteboardService m_pasteboard;
    std::stop_source m_stop;
    Core::SerialExecutor m_work{QStringLiteral("Dictation delivery")};
};

} // namespace Dictation
