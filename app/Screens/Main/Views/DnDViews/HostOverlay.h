#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

// A child widget laid over the whole of its host, following the host's
// size, that fades in when it comes on screen.
class HostOverlay : public QWidget {
    Q_OBJECT
public:
    explicit HostOverlay(QWidget* host);

    QWidget* host() const { return m_host; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* m_host;
    QGraphicsOpacityEffect* m_opacity;
    QPropertyAnimation* m_fade;
};
