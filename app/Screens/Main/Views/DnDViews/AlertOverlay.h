#pragma once

#include "Views/Components/OneShotTimer.h"
#include "Screens/Main/Views/DnDViews/HostOverlay.h"

#include <QPointer>

#include <chrono>
#include <memory>

class QLabel;

namespace Model {
class Alert;
}

// Shows the application-wide alert's message as a red banner at the top of
// its host while the alert is visible, and ends the alert 4 seconds after
// the banner came on screen. A second alert while the banner is up changes
// its text and keeps that deadline. When the banner leaves the screen early
// (the host hides it or goes away) the alert ends at once. The message is
// shown as plain text; the title never.
class AlertOverlay : public HostOverlay {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds lifetime{4};

    AlertOverlay(Model::Alert& alert, QWidget* host, OneShotTimerFactory timers = eventLoopTimers());
    ~AlertOverlay() override;

    // While covered (a drop zone shows in its place) the banner is not drawn,
    // but the alert goes on and shows again when uncovered.
    void setCovered(bool covered);
    bool isCovered() const { return m_covered; }
    // Whether the banner is drawn now.
    bool isBannerShown() const;

    QLabel* messageLabel() const { return m_message; }
    QLabel* glyphLabel() const { return m_glyph; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followAlert();
    void endAlert();

    QPointer<Model::Alert> m_alert;
    QWidget* m_banner;
    QLabel* m_glyph;
    QLabel* m_message;
    std::unique_ptr<OneShotTimer> m_timer;
    bool m_covered = false;
};
