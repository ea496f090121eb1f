#pragma once

#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace TranscriptView {

// The horizontal bar between the video pane and the transcript: a thin
// band with a grip that brighten while the pointer is over it, the up-down
// resize cursor, and its drags and taps. A press that moves reports drags;
// one released where it began is a tap.
class ResizableDivider : public QWidget {
    Q_OBJECT

public:
    explicit ResizableDivider(int thickness = 6, QWidget* parent = nullptr);

    int thickness() const { return m_thickness; }
    bool isHovered() const { return m_hovered; }
    // 0 at rest, 1 while hovered; animated between.
    double hoverAmount() const { return m_hoverAmount; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The vertical distance from the press, in the bar's own coordinates.
    void dragged(double translation);
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    int m_thickness;
    bool m_hovered = false;
    double m_hoverAmount = 0;
    QVariantAnimation* m_hoverAnimation;
    std::optional<double> m_pressY;
    bool m_dragging = false;
};

} // namespace TranscriptView
