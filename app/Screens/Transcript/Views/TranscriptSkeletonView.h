#pragma once

#include <QList>
#include <QRectF>
#include <QScrollArea>

class QVariantAnimation;

namespace TranscriptView {

// What the transcript area shows while a job has nothing to show yet: six
// gray capsules in the shape of a few lines of text under a gradient that
// sweeps across them every 1.5 s. It fades in when shown and animates only
// while it is on screen.
class TranscriptSkeletonView : public QScrollArea {
    Q_OBJECT

public:
    explicit TranscriptSkeletonView(QWidget* parent = nullptr);

    // The bars as painted, in the coordinates of the scrolled page.
    QList<QRectF> bars() const;
    QWidget* page() const;
    bool isAnimating() const;
    // The gradient's place in its sweep, 0 to 1.
    double phase() const { return m_phase; }
    double opacity() const { return m_opacity; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    friend class SkeletonPage;
    double lineHeight() const;

    QVariantAnimation* m_sweep;
    QVariantAnimation* m_fade;
    double m_phase = 0;
    double m_opacity = 0;
};

} // namespace TranscriptView
