#pragma once

#include <QWidget>

class QVariantAnimation;

// A fraction shown as a ring: a faint full circle and, over it, an arc in
// the accent colour that grows clockwise from 12 o'clock. The ring is the
// circle inscribed in the widget; strokes are centred on its outline.
class CircleProgressView : public QWidget {
    Q_OBJECT
public:
    explicit CircleProgressView(double lineWidth, QWidget* parent = nullptr);

    double lineWidth() const { return m_lineWidth; }
    double progress() const { return m_progress; }
    // Kept within 0..1 (anything else, NaN included, is brought to the
    // nearest end). While on screen the arc eases to the new value.
    void setProgress(double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_lineWidth;
    double m_progress = 0;
    double m_shown = 0;
    QVariantAnimation* m_animation;
};
