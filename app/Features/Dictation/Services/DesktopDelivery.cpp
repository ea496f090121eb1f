#include "Features/Dictation/Services/DesktopDelivery.h"

#include "Features/Dictation/Services/PostDictationAction.h"
#include "Features/Permissions/Models/Permissions.h"
#include "Services/Desktop/DesktopSession.h"
#include "Services/Desktop/KeyPresser.h"

#include "Core/MainThread.h"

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
    , m_undelivered(std::move(parts.undelivered))
    , m_focusedWindow(std::move(parts.focusedWindow))
    , m_focusedClass(std::move(parts.focusedClass))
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

QString DesktopDelivery::notCopiedMessage()
{
    return QStringLiteral("Not copied: the text is in the dictation history");
}

QString DesktopDelivery::refusedCopyMessage()
{
    return QStringLiteral("Not copied: the desktop did not let Orvanta, working in the background, put the text on "
                          "its clipboard. The text is in the dictation history: copy it from there.");
}

QString DesktopDelivery::notPastedMessage()
{
    return QStringLiteral("Not pasted: the text is in the dictation history");
}

KeyboardService::PasteKeys DesktopDelivery::pasteKeys() const
{
    return KeyboardService::pasteKeysFor(m_focusedClass ? m_focusedClass() : QStringList());
}

void DesktopDelivery::tell(std::function<void()> told, std::stop_token stop) const
{
    if (told && !stop.stop_requested())
        Core::postToMain(std::move(told));
}

void DesktopDelivery::leaveOnClipboard(const QString& text, std::stop_token stop)
{
    if (CopyToClipboardAction(m_pasteboard, false).deliver(text, stop)) {
        if (m_copied)
            tell(m_copied, stop);
    } else if (m_undelivered) {
        tell([told = m_undelivered] { told(refusedCopyMessage()); }, stop);
    }
}

void DesktopDelivery::deliver(const QString& text, bool copyToClipboard)
{
    if (PasteboardService::withoutControlCharacters(text).trimmed().isEmpty())
        return;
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
        if (m_clipboardOnly)
            return leaveOnClipboard(text, stop);
        QString failure;
        if (copyToClipboard) {
            if (!CopyToClipboardAction(m_pasteboard, true).deliver(text, stop))
                failure = notCopiedMessage();
        } else {
            // Typed rather than pasted: the paste takes the text trimmed.
            if (space && !stop.stop_requested()) {
                const QKeyCombination spaceKey(Qt::Key_Space);
                ::KeyPresser::shared().press(spaceKey);
                ::KeyPresser::shared().release(spaceKey);
            }
            if (!AutoPasteAction(m_pasteboard, pasteKeys()).deliver(text, stop))
                failure = notPastedMessage();
        }
        if (!failure.isEmpty() && m_undelivered)
            tell([told = m_undelivered, failure] { told(failure); }, stop);
    });
}

void DesktopDelivery::paste(const QString& text)
{
    if (PasteboardService::withoutControlCharacters(text).trimmed().isEmpty())
        return;
    m_work.post([this, text, stop = m_stop.get_token()] {
        if (m_clipboardOnly)
            return leaveOnClipboard(text, stop);
        if (m_pasteboard.paste(text, stop, pasteKeys()) == PasteError::notTaken && m_undelivered)
            tell([told = m_undelivered] { told(notPastedMessage()); }, stop);
    });
}

} // namespace Dictation
