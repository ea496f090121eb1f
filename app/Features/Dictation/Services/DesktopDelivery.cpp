#include "Features/Dictation/Services/DesktopDelivery.h"

#include "Features/Dictation/Services/PostDictationAction.h"
#include "Features/Permissions/Models/Permissions.h"
#include "Services/Desktop/DesktopSession.h"
#include "Services/Desktop/KeyPresser.h"

namespace Dictation {

DesktopDelivery::DesktopDelivery()
    : DesktopDelivery(Parts{})
{
}

DesktopDelivery::DesktopDelivery(Parts parts)
    : m_mayPostEvents(parts.pasteboard.mayPostEvents
              ? parts.pasteboard.mayPostEvents
              : [] { return Permissions::Control(Permissions::Kind::cgEvents).isAllowed(); })
    , m_clipboardOnly(parts.clipboardOnly ? parts.clipboardOnly() : isWaylandSession())
    , m_copied(std::move(parts.copied))
    , m_focusedWindow(std::move(parts.focusedWindow))
    , m_pasteboard(std::move(parts.pasteboard))
{
}

DesktopDelivery::~DesktopDelivery()
{
    // Work waiting for the main thread, which waits here, gives up.
    m_stop.request_stop();
    m_work.drain();
}

bool DesktopDelivery::mayPostEvents() const
{
    return m_clipboardOnly || m_mayPostEvents();
}

bool DesktopDelivery::needsSpace(const QString& before, const QString& text)
{
    // Both are trimmed, as the paste takes them.
    if (before.isEmpty() || text.isEmpty())
        return false;
    // Closing punctuation goes right after the word before it.
    static const QString closing = QStringLiteral(",.;:!?)]}\u2026\u201d\u2019%");
    return !closing.contains(text.front());
}

void DesktopDelivery::deliver(const QString& text, bool copyToClipboard)
{
    if (m_clipboardOnly && m_copied)
        m_copied();
    bool space = false;
    const std::optional<quint32> window
        = !m_clipboardOnly && !copyToClipboard && m_focusedWindow ? m_focusedWindow() : std::nullopt;
    if (window) {
        const QString pasted = PasteboardService::withoutControlCharacters(text).trimmed();
        space = m_lastPasted && m_lastPasted->window == *window && needsSpace(m_lastPasted->text, pasted);
        m_lastPasted = Pasted{*window, pasted};
    } else {
        // Pasted by the user somewhere, or where we cannot tell.
        m_lastPasted.reset();
    }
    m_work.post([this, text, copyToClipboard, space, stop = m_stop.get_token()] {
        if (m_clipboardOnly) {
            CopyToClipboardAction(m_pasteboard, false).deliver(text, stop);
        } else if (copyToClipboard) {
            CopyToClipboardAction(m_pasteboard, true).deliver(text, stop);
        } else {
            // Typed rather than pasted: the paste takes the text trimmed.
            if (space && !stop.stop_requested()) {
                const QKeyCombination spaceKey(Qt::Key_Space);
                ::KeyPresser::shared().press(spaceKey);
                ::KeyPresser::shared().release(spaceKey);
            }
            AutoPasteAction(m_pasteboard).deliver(text, stop);
        }
    });
}

void DesktopDelivery::paste(const QString& text)
{
    m_work.post([this, text, stop = m_stop.get_token()] { m_pasteboard.paste(text, stop); });
}

} // namespace Dictation
