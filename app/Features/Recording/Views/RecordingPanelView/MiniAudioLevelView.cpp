#include "Features/Recording/Views/RecordingPanelView/MiniAudioLevelView.h"

#include "Features/Recording/LevelsListener.h"
#include "Features/Recording/PanelContentController.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int barWidth = 2;
constexpr int barHeight = 8;
constexpr int barSpacing = 1;
constexpr int outerSpace = 2;

} // namespace

MiniAudioLevelView::MiniAudioLevelView(Recording::LevelsListener& listener, bool enabled, QWidget* parent)
    : QWidget(parent)
    , m_listener(&listener)
    , m_enabled(enabled)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&listener, &Recording::LevelsListener::currentLevelChanged, this, [this] {
        if (!m_listener)
            return;
        m_level = m_listener->currentLevel();
        update();
    });
}

void MiniAudioLevelView::setState(Recording::State::Kind state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

QList<bool> MiniAudioLevelView::lights() const
{
    return MeetingRecording::PanelContentController::miniMeterLights(m_level, m_state, m_enabled);
}

QSize MiniAudioLevelView::sizeHint() const
{
    constexpr int bars = MeetingRecording::PanelContentController::miniMeterBars;
    return {bars * barWidth + (bars - 1) * barSpacing + 2 * outerSpace, barHeight};
}

void MiniAudioLevelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor gray = palette().color(QPalette::Mid);
    gray.setAlphaF(0.3);
    const QColor green(52, 199, 89);
    const QList<bool> lit = lights();
    for (int i = 0; i < lit.size(); ++i) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(outerSpace + i * (barWidth + barSpacing), 0, barWidth, barHeight), 1, 1);
        painter.fillPath(bar, lit[i] ? green : gray);
    }
}
