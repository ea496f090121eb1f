#pragma once

#include "Views/Components/OneShotTimer.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPropertyAnimation;

// A small banner with an optional icon and a short message, laid over a
// host widget at the top centre, 60 pixels down. It goes by itself 10
// seconds after it comes on screen, or at once on a click. The message is
// shown as plain text.
class ToastView : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds lifetime{10};
    static constexpr int topOffset = 60;

    explicit ToastView(QWidget* host, OneShotTimerFactory timers = eventLoopTimers());
    ~ToastView() override;

    QString message() const;
    void setMessage(const QString& message);
    // A freedesktop icon name; nothing shows no icon.
    void setSystemImage(const std::optional<QString>& iconName);

    bool isPresented() const { return m_presented; }
    // Showing a toast that is already shown changes nothing; showing one
    // again after it went gives it its full time.
    void setPresented(bool presented);

Q_SIGNALS:
    void presentedChanged(bool presented);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    QWidget* m_host;
    QLabel* m_icon;
    QLabel* m_message;
    std::unique_ptr<OneShotTimer> m_timer;
    QPropertyAnimation* m_slide;
    bool m_presented = false;
};
