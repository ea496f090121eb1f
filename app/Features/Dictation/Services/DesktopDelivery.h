#pragma once

#include "Features/Dictation/Services/PasteboardService.h"
#include "Features/Dictation/Services/Slots.h"

#include "Core/SerialExecutor.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace Dictation {

// The desktop's delivery: a paste with Ctrl+V into the focused window, or
// the text left on the clipboard, one delivery at a time. In a Wayland
// session synthetic keys reach no Wayland window, so the text always stays
// on the clipboard there, unwatched.
class DesktopDelivery final : public Delivery {
public:
    struct Parts {
        PasteboardService::Parts pasteboard;
        // Null: whether this is a Wayland session.
        std::function<bool()> clipboardOnly;
        // Told when the text was left on the clipboard for the user to paste.
        std::function<void()> copied;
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
    std::function<bool()> m_mayPostEvents;
    bool m_clipboardOnly;
    std::function<void()> m_copied;
    PasteboardService m_pasteboard;
    std::stop_source m_stop;
    Core::SerialExecutor m_work{QStringLiteral("Dictation delivery")};
};

} // namespace Dictation
