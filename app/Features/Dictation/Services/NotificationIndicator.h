#pragma once

#include "Features/Dictation/Services/Slots.h"

#include "Core/SerialExecutor.h"

#include <QString>

#include <functional>

namespace Dictation {

// Where no indicator window can float above the other applications (a
// Wayland session), the desktop's notifications tell what dictation does:
// "Listening…", "Transcribing…", then "Copied: press Ctrl+V" or why not,
// each in place of the one before, so one notification follows a
// dictation rather than a pile of them. Where no notification service
// runs, nothing is shown. Posts go out in order on a worker of their own,
// since the desktop may take a moment to answer. Main thread.
class NotificationIndicator final : public IndicatorControl {
public:
    // Posts a notification in place of `replacing` (empty: none) and
    // answers its identifier, empty when none was shown. Any thread; null:
    // the desktop's notifications.
    using Post = std::function<QString(const QString& title, const QString& body, const QString& replacing)>;

    explicit NotificationIndicator(Post post = {});
    ~NotificationIndicator() override;

    static QString listening();
    static QString copied();

    void show(Core::Channel<float> levels) override;
    void progress() override;
    void enhance() override;
    void waitUntilOut() override;
    void showAccessibilityError() override;
    void showEnhancementError(const QString& message) override;
    void showCaptureError(const QString& message) override;
    void dismiss() override;

    // The text is on the clipboard for the user's own paste.
    void showCopied();
    // The text reached neither the clipboard nor a window; `message` says
    // why and where it is.
    void showUndelivered(const QString& message);

private:
    void tell(const QString& title, const QString& body = {});

    Post m_post;
    // The notification shown last; worker only.
    QString m_shown;
    Core::SerialExecutor m_work{QStringLiteral("Dictation notifications")};
};

} // namespace Dictation
