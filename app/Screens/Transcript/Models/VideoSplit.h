#pragma once

#include <QObject>
#include <QPointer>

namespace SettingsSections {
class General;
}

namespace TranscriptView {

// How the video area of the transcript screen is shared between the video
// pane and the job content: the pane's share of the height, its collapse to
// a bare bar, and the stored collapsed state ("general.videoplayer.collapsed").
// The bar's drags and taps ask for a share; thresholds snap, collapse and
// expand. Main thread.
class VideoSplit : public QObject {
    Q_OBJECT

public:
    static constexpr double initialRatio = 0.4;
    static constexpr double largestRatio = 0.8;
    static constexpr double collapseBelow = 0.15;
    static constexpr double minimumRatio = 0.2;
    static constexpr double collapsedRatio = 0.01;
    static constexpr double tapRatio = 0.1;
    // The bar's height and what the pane takes beyond its share.
    static constexpr int barThickness = 6;
    static constexpr int paneExtra = 16;

    // How the view moves to the new share.
    enum class Motion { none, instant, spring };

    // Heights of the three parts of an area `height` high; they add up to it.
    struct Layout {
        bool paneShown = false;
        bool barShown = false;
        int pane = 0;
        int content = 0;

        friend bool operator==(const Layout&, const Layout&) = default;
    };
    static Layout layout(double ratio, bool collapsed, bool hasVideo, bool detached, int height);

    // `general` may be missing (tests); the collapse is then not stored.
    explicit VideoSplit(SettingsSections::General* general = nullptr, QObject* parent = nullptr);

    double ratio() const { return m_ratio; }
    bool isCollapsed() const { return m_collapsed; }

    // The screen comes on: collapsed as stored, at 0.01; else open at 0.4.
    void restore();
    // The bar dragged by `translation` points in an area `height` high: asks
    // for the share plus the drag's part of the height, at most 0.8.
    Motion drag(double translation, double height);
    // A tap on the bar: a collapsed pane asks for 0.1 (and so opens).
    Motion tap();
    // Asks for the share `ratio`: a collapsed pane opens at 0.2 for less
    // than 0.2 and ignores more; an open pane collapses below 0.15, stops
    // at 0.2 below 0.2, else takes it. The collapsed state is stored.
    Motion request(double ratio);

Q_SIGNALS:
    void changed();

private:
    QPointer<SettingsSections::General> m_general;
    double m_ratio = initialRatio;
    bool m_collapsed = false;
};

} // namespace TranscriptView
