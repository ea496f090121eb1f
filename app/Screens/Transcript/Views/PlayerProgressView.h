#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class QVariantAnimation;

namespace SettingsSections {
class Transcript;
}

namespace TranscriptView {

// The thin timeline of the player bar: how far playback has gone, where a
// click would land while the pointer hovers ahead of it, and optionally
// where the segment under the pointer in the list starts. Clicks and drags
// become seek requests; the bar decides what they do.
class PlayerProgressView : public QWidget {
    Q_OBJECT

public:
    // A drag starts once the pointer moved this far.
    static constexpr int dragDistance = 10;

    // `settings` is read for whether the hovered segment is marked; none
    // marks nothing.
    PlayerProgressView(QPointer<SettingsSections::Transcript> settings, double dynamicHeight = 6,
        QWidget* parent = nullptr);

    double currentProgress() const { return m_currentProgress; }
    // The player's position; ignored while a drag goes on.
    void setCurrentProgress(double progress);
    std::optional<double> hoverProgress() const { return m_hoverProgress; }
    std::optional<double> hoveredSegmentStart() const { return m_hoveredSegmentStart; }
    void setHoveredSegmentStart(std::optional<double> fraction);
    // Whether the segment mark is drawn now.
    bool showsSegmentMark() const;
    // The mark's left edge as a fraction of the width, as drawn now.
    double markFraction() const { return m_markFraction; }
    double dynamicHeight() const { return m_dynamicHeight; }

    // The pointer's fraction of `width` at `x`: at most 1, and anything below
    // 0 or not a number is 0.
    static double fractionAt(double x, double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // `inProgress` while a drag goes on; false once at the end of a drag and
    // for a click.
    void seekRequested(double fraction, bool inProgress);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRectF barRect() const;

    QPointer<SettingsSections::Transcript> m_settings;
    const double m_dynamicHeight;
    double m_currentProgress = 0;
    std::optional<double> m_hoverProgress;
    std::optional<double> m_hoveredSegmentStart;
    double m_markFraction = 0;
    QVariantAnimation* m_markAnimation;
    std::optional<QPointF> m_pressedAt;
    bool m_dragging = false;
};

} // namespace TranscriptView
