#include "Features/Dictation/Services/NotificationIndicator.h"

#include "Services/Notifications/Notifications.h"

namespace Dictation {

NotificationIndicator::NotificationIndicator(Post post)
    : m_post(post ? std::move(post) : [](const QString& title, const QString& body, const QString& replacing) {
        return Notifications::shared().post(
            title, body, Notifications::Category::info, [](Notifications::Category) {}, replacing);
    })
{
}

NotificationIndicator::~NotificationIndicator()
{
    m_work.drain();
}

QString NotificationIndicator::listening()
{
    return QStringLiteral("Listening\u2026");
}

QString NotificationIndicator::copied()
{
    return QStringLiteral("Copied: press Ctrl+V");
}

void NotificationIndicator::tell(const QString& title, const QString& body)
{
    m_work.post([this, title, body] {
        const QString posted = m_post(title, body, m_shown);
        // Not shown (no service): the next one starts afresh.
        m_shown = posted;
    });
}

void NotificationIndicator::show(Core::Channel<float>)
{
    // A meter has no place in a notification.
    tell(listening(), QStringLiteral("Dictation stops with the same command or key."));
}

void NotificationIndicator::progress()
{
    tell(QStringLiteral("Transcribing\u2026"));
}

void NotificationIndicator::enhance()
{
    tell(QStringLiteral("Cleaning up the text\u2026"));
}

void NotificationIndicator::waitUntilOut()
{
    // What the delivery tells comes next.
}

void NotificationIndicator::showAccessibilityError()
{
    tell(QStringLiteral("Not pasted"),
        QStringLiteral("Orvanta may not type into other applications here; the text is in the dictation history."));
}

void NotificationIndicator::showEnhancementError(const QString& message)
{
    tell(QStringLiteral("The text was not cleaned up"), message);
}

void NotificationIndicator::showCaptureError(const QString& message)
{
    tell(QStringLiteral("Dictation could not record"), message);
}

void NotificationIndicator::dismiss()
{
    // The desktop takes the last notification away in its own time.
}

void NotificationIndicator::showCopied()
{
    tell(copied(), QStringLiteral("The dictated text is on the clipboard."));
}

void NotificationIndicator::showUndelivered(const QString& message)
{
    tell(QStringLiteral("Not copied"), message);
}

} // namespace Dictation
