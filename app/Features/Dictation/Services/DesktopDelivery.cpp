#include "Features/Dictation/Services/DesktopDelivery.h"

#include "Features/Dictation/Services/PostDictationAction.h"
#include "Features/Permissions/Models/Permissions.h"
#include "Services/Desktop/DesktopSession.h"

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

void DesktopDelivery::deliver(const QString& text, bool copyToClipboard)
{
    if (m_clipboardOnly && m_copied)
        m_copied();
    m_work.post([this, text, copyToClipboard, stop = m_stop.get_token()] {
        if (m_clipboardOnly) {
            CopyToClipboardAction(m_pasteboard, false).deliver(text, stop);
        } else if (copyToClipboard) {
            CopyToClipboardAction(m_pasteboard, true).deliver(text, stop);
        } else {
            AutoPasteAction(m_pasteboard).deliver(text, stop);
        }
    });
}

void DesktopDelivery::paste(const QString& text)
{
    m_work.post([this, text, stop = m_stop.get_token()] { m_pasteboard.paste(text, stop); });
}

} // namespace Dictation
