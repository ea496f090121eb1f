#include "Screens/Transcript/Views/TranscriptView.h"

#include "Views/Components/ResizableSidebar.h"
#include "Screens/Transcript/Views/ExportPreview/ExportPreviewView.h"
#include "Screens/Transcript/Views/PropertiesSidebar/PropertiesSidebar.h"
#include "Screens/Transcript/Views/ResizableDivider.h"
#include "Screens/Transcript/Views/SpeakersSidebar/SpeakersSidebar.h"
#include "Screens/Transcript/Views/ToolsView/SearchInputView.h"
#include "Screens/Transcript/Views/ToolsView/ToolsView.h"
#include "Screens/Transcript/Views/TranscriptToolbar/TranscriptToolbar.h"
#include "Screens/Transcript/Views/TrascriptContentView.h"
#include "Screens/Transcript/Views/VideoPlayerView/VideoPlayerView.h"

#include "Features/Summarization/Views/PropertiesSidebar.h"
#include "Features/Summarization/Views/SummaryView.h"
#include "Screens/Main/Models/Main.h"
#include "Models/Settings/Settings.h"
#include "Screens/Transcript/Models/EditorSettings.h"
#include "Screens/Transcript/Models/PlayerControl.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include "Karvex/Client.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace TranscriptView {

namespace {

constexpr int sidebarDuration = 200;
constexpr int springDuration = 500;

QFrame* dividerLine(QFrame::Shape shape, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// A trailing place for one sidebar: a line, then the sidebar in the frame
// whose width every sidebar shares. It slides open and closed by its width.
class SidebarSlot : public QWidget {
public:
    explicit SidebarSlot(const QString& name, QWidget* parent)
        : QWidget(parent)
        , m_animation(new QPropertyAnimation(this, "maximumWidth", this))
    {
        setObjectName(name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        m_line = dividerLine(QFrame::VLine, this);
        row->addWidget(m_line);
        m_content = new QVBoxLayout;
        m_content->setContentsMargins(0, 0, 0, 0);
        row->addLayout(m_content, 1);
        m_animation->setDuration(sidebarDuration);
        m_animation->setEasingCurve(QEasingCurve::InOutQuad);
        connect(m_animation, &QPropertyAnimation::finished, this, [this] {
            if (!m_open)
                hide();
            else
                // Open, the slot follows the frame's width as it is dragged.
                setMaximumWidth(QWIDGETSIZE_MAX);
        });
        setMaximumWidth(0);
        hide();
    }

    QWidget* sidebar() const { return m_frame; }
    void setSidebar(QWidget* sidebar)
    {
        delete m_frame;
        m_frame = sidebar ? new ResizableSidebar(sidebar, this) : nullptr;
        if (m_frame)
            m_content->addWidget(m_frame);
    }
    bool isOpen() const { return m_open; }

    void setOpen(bool open)
    {
        // An empty slot has nothing to show.
        open = open && m_frame;
        if (open == m_open)
            return;
        m_open = open;
        const int full = m_frame ? int(std::lround(m_frame->storedWidth())) + m_line->sizeHint().width() : 0;
        m_animation->stop();
        m_animation->setStartValue(isVisible() ? std::min(width(), maximumWidth()) : 0);
        m_animation->setEndValue(open ? std::max(full, 1) : 0);
        if (open)
            show();
        m_animation->start();
    }

private:
    QPropertyAnimation* m_animation;
    QFrame* m_line;
    QVBoxLayout* m_content;
    QPointer<ResizableSidebar> m_frame;
    bool m_open = false;
};

} // namespace

TranscriptView::TranscriptView(
    std::shared_ptr<Model::TranscribeJob> job, Model::Main& model, Settings& settings, QWidget* parent)
    : TranscriptView(std::move(job), model, settings, TranscriptScreen::Dependencies{}, parent)
{
}

TranscriptView::TranscriptView(std::shared_ptr<Model::TranscribeJob> job, Model::Main& model, Settings& settings,
    TranscriptScreen::Dependencies dependencies, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_model(&model)
    , m_settings(&settings)
    , m_player(new MediaPlayerControl(model.player(), this))
    , m_modes(new QStackedWidget(this))
    , m_area(new QWidget(this))
    , m_divider(new ResizableDivider(VideoSplit::barThickness, m_area))
    , m_paneAnimation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("TranscriptView"));
    if (!dependencies.player)
        dependencies.player = std::make_shared<MainScreenPlayer>(model);
    if (!dependencies.work)
        dependencies.work = std::make_shared<RegistryJobWork>(settings);
    dependencies.settings = EditorSettings::from(settings);
    m_screen = std::make_unique<TranscriptScreen>(std::move(dependencies));

    m_content = new TrascriptContentView(m_job->transcript(), m_job->status(), m_job->language().get(),
        EditorSettings::from(settings), m_player, Karvex::Client::shared(), m_area);

    // ---- the transcript mode: the tools bar, a line, the video area ----
    auto* transcriptPage = new QWidget(m_modes);
    m_tools = new ToolsView(m_job, settings, model.busy(), transcriptPage);
    connect(m_tools, &ToolsView::refreshRequested, this, [this] { m_screen->startTranscript(); });
    // The screen stops the job's work whatever stage the bar saw.
    connect(m_tools, &ToolsView::cancelRequested, this, [this] { m_screen->cancelJob(); });
    // The filter stays the bar's own item, so it outlives the search field
    // while a job runs again.
    auto* search = new SearchInputView(m_job->transcript(), settings.transcript(), m_tools);
    m_tools->setSearchField(search);
    connect(search, &SearchInputView::searchNextRequested, this,
        [this] { m_content->handleSearchAction(Model::Transcript::SearchAction::searchNext); });
    connect(search, &SearchInputView::searchPrevRequested, this,
        [this] { m_content->handleSearchAction(Model::Transcript::SearchAction::searchPrevious); });
    auto* column = new QVBoxLayout(transcriptPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_tools);
    column->addWidget(dividerLine(QFrame::HLine, transcriptPage));
    m_area->setParent(transcriptPage);
    m_area->setObjectName(QStringLiteral("VideoArea"));
    m_area->installEventFilter(this);
    column->addWidget(m_area, 1);
    m_modes->addWidget(transcriptPage);
    // The summary's place, until the summary pane comes.
    auto* summaryPage = new QWidget(m_modes);
    summaryPage->setObjectName(QStringLiteral("SummaryPlace"));
    if (QWidget* summary = Summarization::SummaryView::make(m_job, summaryPage)) {
        auto* summaryColumn = new QVBoxLayout(summaryPage);
        summaryColumn->setContentsMargins(0, 0, 0, 0);
        summaryColumn->addWidget(summary);
    }
    m_modes->addWidget(summaryPage);

    if (MediaPlayer* player = model.player()) {
        QPointer<TranscriptScreen> screen(m_screen.get());
        m_videoPane = new Views::VideoPlayerView(
            *player, false,
            [screen] {
                if (screen)
                    screen->toggleDetachedVideo();
            },
            m_area);
        m_videoPane->hide();
        const auto subtitles = [this] {
            QList<Views::VideoPlayerView::SubtitleSegment> segments;
            for (const auto& segment : m_job->transcript()->visibleSegments())
                segments.append({segment->id(), segment->text(), segment->startTimeMillis(), segment->endTimeMillis()});
            m_videoPane->setTranscript(segments);
        };
        subtitles();
        connect(m_job->transcript().get(), &Model::Transcript::visibleSegmentsChanged, m_videoPane, subtitles);
    }
    m_divider->hide();

    // The window's tool bar stays in place in both modes.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_toolbar = new TranscriptToolbar(*m_screen, settings, this);
    outer->addWidget(m_toolbar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    outer->addLayout(row, 1);
    row->addWidget(m_modes, 1);
    const std::array<QString, 3> slotNames{QStringLiteral("SpeakersSidebarSlot"),
        QStringLiteral("PropertiesSidebarSlot"), QStringLiteral("SummaryPropertiesSidebarSlot")};
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i] = new SidebarSlot(slotNames[i], this);
        row->addWidget(m_slots[i]);
    }
    setSidebar(Sidebar::speakers, new SpeakersSidebar(m_job, &settings));
    setSidebar(Sidebar::properties, new PropertiesSidebar(m_job, settings));
    setSidebar(Sidebar::summaryProperties, new Summarization::Views::PropertiesSidebar(m_job, settings));
    m_tools->setSidebarTogglesShown(true);

    // ---- the bar and the share of the video ----
    m_paneAnimation->setDuration(springDuration);
    m_paneAnimation->setEasingCurve(QEasingCurve(QEasingCurve::OutBack));
    connect(m_paneAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shownRatio = value.toDouble();
        layoutArea();
    });
    connect(m_paneAnimation, &QVariantAnimation::finished, this, [this] {
        m_shownRatio = m_screen->split().ratio();
        m_paneShownOpen = !m_screen->split().isCollapsed();
        layoutArea();
    });
    connect(m_divider, &ResizableDivider::dragged, this, [this](double translation) {
        // A drag waits while the pane springs open or shut.
        if (m_paneAnimation->state() == QAbstractAnimation::Running)
            return;
        moveSplit(m_screen->split().drag(translation, m_area->height()));
    });
    connect(m_divider, &ResizableDivider::tapped, this, [this] { moveSplit(m_screen->split().tap()); });
    connect(m_screen.get(), &TranscriptScreen::playerHasVideoChanged, this, &TranscriptView::layoutArea);
    connect(m_screen.get(), &TranscriptScreen::detachedVideoShownChanged, this, &TranscriptView::layoutArea);

    // ---- the job's stage, flags and requests ----
    for (auto changed : {&TranscriptScreen::showSpeakersSidebarChanged, &TranscriptScreen::showPropertiesSidebarChanged,
             &TranscriptScreen::showSummaryPropertiesSidebarChanged})
        connect(m_screen.get(), changed, this, &TranscriptView::followSidebars);
    connect(m_screen.get(), &TranscriptScreen::modeChanged, this, [this] {
        m_modes->setCurrentIndex(m_screen->mode() == TranscriptScreen::Mode::transcript ? 0 : 1);
        followSidebars();
    });
    connect(m_screen.get(), &TranscriptScreen::showSaveInProgressAlertChanged, this, &TranscriptView::followAlert);
    connect(m_screen.get(), &TranscriptScreen::exportPreviewRequested, this, [this] {
        if (!m_settings)
            return;
        // The sheet starts below the switch and the mode's tools, so that
        // its edge runs through none of their buttons.
        QWidget* below = m_modes->currentIndex() == 0 ? static_cast<QWidget*>(m_area) : m_modes;
        ExportPreviewView::open(*m_job, *m_settings, window(), std::nullopt, below->mapTo(window(), QPoint(0, 0)).y());
    });
    connect(m_job.get(), &Model::TranscribeJob::presentationChanged, this, &TranscriptView::followPresentation);
    connect(
        m_job.get(), &Model::TranscribeJob::justifyChanged, this, [this] { m_content->setJustify(m_job->justify()); });
    m_content->setJustify(m_job->justify());

    // Coming on screen: the job's media, presentation and work.
    m_screen->show(m_job);
    m_shownRatio = m_screen->split().ratio();
    m_paneShownOpen = !m_screen->split().isCollapsed();
    followPresentation();
    followSidebars();
    followAlert();
    layoutArea();
}

TranscriptView::~TranscriptView()
{
    m_paneAnimation->stop();
    // Leaving ends the job's work and empties the player.
    m_screen->leave();
}

QMessageBox* TranscriptView::saveInProgressAlert() const
{
    return m_alert;
}

QWidget* TranscriptView::sidebarSlot(Sidebar which) const
{
    return m_slots[std::size_t(which)];
}

ResizableSidebar* TranscriptView::sidebarFrame(Sidebar which) const
{
    return static_cast<ResizableSidebar*>(static_cast<SidebarSlot*>(m_slots[std::size_t(which)])->sidebar());
}

void TranscriptView::setSidebar(Sidebar which, QWidget* sidebar)
{
    static_cast<SidebarSlot*>(m_slots[std::size_t(which)])->setSidebar(sidebar);
    followSidebars();
}

void TranscriptView::followSidebars()
{
    // The other mode's sidebars step aside and keep their flags.
    const bool transcript = m_screen->mode() == TranscriptScreen::Mode::transcript;
    static_cast<SidebarSlot*>(m_slots[0])->setOpen(transcript && m_screen->showSpeakersSidebar());
    static_cast<SidebarSlot*>(m_slots[1])->setOpen(transcript && m_screen->showPropertiesSidebar());
    static_cast<SidebarSlot*>(m_slots[2])->setOpen(!transcript && m_screen->showSummaryPropertiesSidebar());
}

void TranscriptView::followAlert()
{
    if (!m_screen->showSaveInProgressAlert()) {
        if (m_alert)
            m_alert->close();
        return;
    }
    if (m_alert)
        return;
    m_alert = new QMessageBox(QMessageBox::Warning, tr("Transcription in Progress"),
        tr("Please wait until the audio transcription is complete before saving."), QMessageBox::NoButton, this);
    m_alert->setTextFormat(Qt::PlainText);
    m_alert->addButton(tr("Got it"), QMessageBox::AcceptRole);
    m_alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_alert, &QMessageBox::finished, this, [this] { m_screen->setShowSaveInProgressAlert(false); });
    m_alert->open();
}

void TranscriptView::followPresentation()
{
    m_content->setPresentation(m_job->presentation() == Model::TranscribeJob::Presentation::segments
            ? QStringLiteral("segments")
            : QStringLiteral("transcript"));
}

void TranscriptView::moveSplit(VideoSplit::Motion motion)
{
    const VideoSplit& split = m_screen->split();
    switch (motion) {
    case VideoSplit::Motion::none:
        return;
    case VideoSplit::Motion::instant:
        m_paneAnimation->stop();
        m_shownRatio = split.ratio();
        m_paneShownOpen = !split.isCollapsed();
        layoutArea();
        return;
    case VideoSplit::Motion::spring:
        // The pane stays drawn while it springs shut, and is drawn from the
        // first frame while it springs open.
        m_paneAnimation->stop();
        m_paneShownOpen = true;
        m_paneAnimation->setStartValue(m_shownRatio);
        m_paneAnimation->setEndValue(split.ratio());
        m_paneAnimation->start();
        layoutArea();
        return;
    }
}

void TranscriptView::layoutArea()
{
    const bool hasVideo = m_screen->playerHasVideo() && m_videoPane;
    const VideoSplit::Layout parts = VideoSplit::layout(
        m_shownRatio, !m_paneShownOpen, hasVideo, m_screen->detachedVideoShown(), m_area->height());
    const int width = m_area->width();
    int top = 0;
    if (m_videoPane) {
        m_videoPane->setVisible(parts.paneShown);
        if (parts.paneShown)
            m_videoPane->setGeometry(0, 0, width, parts.pane);
        top = parts.pane;
    }
    m_divider->setVisible(parts.barShown);
    if (parts.barShown) {
        m_divider->setGeometry(0, top, width, VideoSplit::barThickness);
        top += VideoSplit::barThickness;
    }
    m_content->setGeometry(0, top, width, parts.content);
    // A collapsed pane leaves its bar above the content: the player bar
    // sits a little lower.
    m_content->setBottomAdjustment(hasVideo && !m_paneShownOpen);
}

bool TranscriptView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_area && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutArea();
    return QWidget::eventFilter(watched, event);
}

} // namespace TranscriptView
