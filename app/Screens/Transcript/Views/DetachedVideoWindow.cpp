#include "Screens/Transcript/Views/DetachedVideoWindow.h"

#include "Screens/Main/Models/Main.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"
#include "Services/MediaPlayer/MediaPlayer.h"
#include "Views/Components/WindowDragArea.h"
#include "Screens/Transcript/Views/VideoPlayerView/VideoPlayerView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWindow>

namespace Views {

DetachedVideoWindow::DetachedVideoWindow(Model::Main& model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_model(model)
{
    setObjectName(QStringLiteral("detached-video"));
    setWindowTitle(QStringLiteral("Detached Video Player"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);
    setMinimumSize(320, 240);
    resize(642, 362);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setMouseTracking(true);

    auto* layout = new QStackedLayout;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->addLayout(layout);

    m_placeholder = new QLabel(tr("No video available"));
    static_cast<QLabel*>(m_placeholder)->setAlignment(Qt::AlignCenter);
    // The whole placeholder moves the window: there is no title bar.
    auto* drag = new WindowDragArea;
    auto* dragLayout = new QVBoxLayout(drag);
    dragLayout->addWidget(m_placeholder);
    layout->addWidget(drag);

    if (MediaPlayer* player = model.player()) {
        auto* video = new VideoPlayerView(
            *player, true, [&model] { model.setDetachedVideoShown(!model.detachedVideoShown()); });
        m_video = video;
        layout->addWidget(video);
        connect(player, &MediaPlayer::hasVideoChanged, this, &DetachedVideoWindow::follow);
        connect(player, &MediaPlayer::isReadyChanged, this, &DetachedVideoWindow::follow);
    }
    connect(&model, &Model::Main::currentJobChanged, this, &DetachedVideoWindow::follow);
    follow();
}

bool DetachedVideoWindow::showsVideo() const
{
    return m_video && m_video->isVisibleTo(const_cast<DetachedVideoWindow*>(this));
}

void DetachedVideoWindow::follow()
{
    auto* stack = findChild<QStackedLayout*>();
    const MediaPlayer* player = m_model.player();
    const bool video = m_video && player && player->hasVideo() && player->isReady();
    if (video) {
        auto* view = static_cast<VideoPlayerView*>(m_video);
        std::optional<QList<VideoPlayerView::SubtitleSegment>> subtitles;
        if (const auto& job = m_model.currentJob(); job && job->transcript()) {
            QList<VideoPlayerView::SubtitleSegment> segments;
            for (const auto& segment : job->transcript()->visibleSegments())
                segments.append({segment->id(), segment->text(), segment->startTimeMillis(), segment->endTimeMillis()});
            subtitles = segments;
        }
        view->setTranscript(subtitles);
        stack->setCurrentWidget(m_video);
    } else {
        stack->setCurrentIndex(0);
    }
}

Qt::Edges DetachedVideoWindow::edgesAt(const QPoint& position) const
{
    Qt::Edges edges;
    if (position.x() < edge)
        edges |= Qt::LeftEdge;
    if (position.x() >= width() - edge)
        edges |= Qt::RightEdge;
    if (position.y() < edge)
        edges |= Qt::TopEdge;
    if (position.y() >= height() - edge)
        edges |= Qt::BottomEdge;
    return edges;
}

void DetachedVideoWindow::mousePressEvent(QMouseEvent* event)
{
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && edges && windowHandle() && windowHandle()->startSystemResize(edges)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void DetachedVideoWindow::mouseMoveEvent(QMouseEvent* event)
{
    const Qt::Edges edges = edgesAt(event->position().toPoint());
    if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge)))
        setCursor((edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
                ? Qt::SizeFDiagCursor
                : Qt::SizeBDiagCursor);
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        setCursor(Qt::SizeHorCursor);
    else if (edges)
        setCursor(Qt::SizeVerCursor);
    else
        unsetCursor();
    QWidget::mouseMoveEvent(event);
}

void DetachedVideoWindow::closeEvent(QCloseEvent* event)
{
    // Closing by the window manager ends the detached state, as the player's
    // own switch does.
    m_model.setDetachedVideoShown(false);
    QWidget::closeEvent(event);
}

} // namespace Views
