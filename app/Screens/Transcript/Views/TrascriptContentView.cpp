/*
 * Decides what one job's transcript area shows and lays the player bar over it. Signals from the
 * transcript, status and language, and presentation changes, lead to update(), which asks choose()
 * whether a notice is due, switches the stacked layout to one of three pages and ends in
 * placePlayerBar(). That method derives the bar's rectangle from contentWidth() and tells the
 * segment list how much room to leave below its last row. The segment pages work through a
 * controller and menus owned here, so teardown follows a fixed order.
 */
#include "Screens/Transcript/Views/TrascriptContentView.h"

#include "Screens/Transcript/Views/PlayerView.h"
#include "Screens/Transcript/Views/SegmentsList.h"
#include "Screens/Transcript/Views/SegmentsView.h"
#include "Screens/Transcript/Views/SplitSegmentView.h"
#include "Screens/Transcript/Views/TextView/TextView.h"

#include "Models/Settings/General.h"
#include "Models/Settings/Transcript.h"
#include "Screens/Transcript/Models/SegmentListModel.h"
#include "Screens/Transcript/Models/SegmentMenus.h"
#include "Screens/Transcript/Models/SegmentsController.h"
#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/Symbols.h"

#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace TranscriptView {

namespace {

constexpr int barMargin = 16;
constexpr int barMinWidth = 240;
constexpr int barMinHeight = 38;

} // namespace

// A notice needs an empty transcript: a run that failed or was cancelled after producing segments
// still shows them. An empty transcript in any other stage, such as one still running, falls
// through to the default Choice, whose kind is transcript.
TrascriptContentView::Choice TrascriptContentView::choose(Stage stage, bool transcriptEmpty, const QString& failure)
{
    const QString failedTitle = QStringLiteral("Couldn't transcribe audio");
    if (transcriptEmpty) {
        // The length and speech hint is for a run that ended well but heard
        // nothing; a run that failed (an empty or non-media file, a missing
        // model) says what failed instead.
        if (stage == Stage::done)
            return {Choice::Kind::notice, failedTitle,
                QStringLiteral("Make sure the audio is more than 30 seconds and has recognizable speech")};
        if (stage == Stage::failed)
            return {Choice::Kind::notice, failedTitle, failure};
        if (stage == Stage::cancelled)
            return {Choice::Kind::notice, QStringLiteral("Transcription was cancelled by user"), QString()};
    }
    return {};
}

// Members initialise in the header's declaration order, which this list relies on: the model reads
// m_transcript after the move, the controller takes the model, and the menus and segments view
// take the controller. Reordering the fields would hand out objects not yet built.
TrascriptContentView::TrascriptContentView(Model::TranscriptPtr transcript, Model::TranscribeStatus* status,
    Model::Language* language, EditorSettings settings, PlayerControl* player,
    std::shared_ptr<Karvex::Client> client, QWidget* parent)
    : QWidget(parent)
    , m_transcript(std::move(transcript))
    , m_status(status)
    , m_language(language)
    , m_settings(settings)
    , m_model(std::make_unique<SegmentListModel>(m_transcript))
    , m_controller(std::make_unique<SegmentsController>(m_model.get(), player, settings))
    , m_menus(std::make_unique<SegmentMenus>(*m_controller, std::move(client)))
    , m_stack(new QStackedLayout)
    , m_notice(new QWidget(this))
    , m_title(new QLabel(m_notice))
    , m_subtitle(new QLabel(m_notice))
    , m_segments(new SegmentsView(*m_controller, *m_menus, this))
    , m_text(new TextView(m_transcript, status, settings.transcript, this))
{
    setObjectName(QStringLiteral("TrascriptContentView"));
    // Auto-fill paints with the Window role, so the Base colour is copied into that role to give
    // the area a text background.
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, palette().color(QPalette::Base));
    setPalette(background);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_stack);

    m_notice->setObjectName(QStringLiteral("EmptyState"));
    auto* noticeLayout = new QVBoxLayout(m_notice);
    noticeLayout->addStretch();
    auto* icon = new QLabel(m_notice);
    icon->setPixmap(Styles::symbolIcon(QStringLiteral("quote.bubble.fill"), style()).pixmap(48, 48));
    icon->setAlignment(Qt::AlignCenter);
    noticeLayout->addWidget(icon);
    noticeLayout->addSpacing(8);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    for (QLabel* label : {m_title, m_subtitle}) {
        // Plain text keeps a failure message literal: angle brackets in it are shown, not read as
        // markup.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    m_title->setObjectName(QStringLiteral("EmptyStateTitle"));
    m_subtitle->setObjectName(QStringLiteral("EmptyStateSubtitle"));
    noticeLayout->addWidget(m_title);
    noticeLayout->addSpacing(4);
    noticeLayout->addWidget(m_subtitle);
    noticeLayout->addStretch();

    connect(m_text, &TextView::contentWidthChanged, this, &TrascriptContentView::placePlayerBar);

    m_stack->addWidget(m_notice);
    m_stack->addWidget(m_segments);
    m_stack->addWidget(m_text);

    // Without general settings the presentation keeps its initial value, "segments".
    if (m_settings.general) {
        m_presentation = m_settings.general->presentation();
        connect(m_settings.general, &SettingsSections::General::presentationChanged, this,
            [this] { setPresentation(m_settings.general->presentation()); });
    }
    // The menus ask for the split editor through this callback, which supplies the font size (18
    // when there are no transcript settings) and sends the confirmed split to the controller.
    m_menus->setSplitPresenter([this](const Model::VisibleSegmentPtr& segment) {
        const double fontSize = m_settings.transcript ? m_settings.transcript->fontSize() : 18.0;
        SplitSegmentView::present(
            segment,
            [this](const Model::VisibleSegmentPtr& split, double at, const QString& after, const QString& before) {
                m_controller->split(split, at, after, before);
            },
            fontSize, this);
    });
    if (player) {
        auto* bar = new PlayerView(player, m_transcript, m_settings.transcript, this);
        // The list reports an empty id when no segment is hovered; that becomes a null segment for
        // the bar.
        connect(m_segments->list(), &SegmentsList::hoveredSegmentChanged, bar, [this, bar](const QString& id) {
            bar->setHoveredSegment(id.isEmpty() ? nullptr : m_transcript->segment(id));
        });
        setPlayerBar(bar);
    }

    connect(m_transcript.get(), &Model::Transcript::visibleSegmentsChanged, this, &TrascriptContentView::update);
    connect(m_transcript.get(), &Model::Transcript::plainChanged, this, &TrascriptContentView::update);
    if (m_status) {
        connect(m_status, &Model::TranscribeStatus::stageChanged, this, &TrascriptContentView::update);
        connect(m_status, &Model::TranscribeStatus::descriptionChanged, this, &TrascriptContentView::update);
    }
    if (m_language)
        connect(m_language, &Model::Language::detectedChanged, this, &TrascriptContentView::update);
    // The signals above report changes, so the state the job already has is applied once here.
    update();
}

TrascriptContentView::~TrascriptContentView()
{
    // The views refer to the controller and menus: they go first. What
    // still signals while the rest is torn down (the text view reporting
    // its width as it goes) must not lay out a list that is gone.
    for (const QObject* sender : {static_cast<const QObject*>(m_text), static_cast<const QObject*>(m_transcript.get()),
             static_cast<const QObject*>(m_status), static_cast<const QObject*>(m_language),
             static_cast<const QObject*>(m_settings.general)}) {
        // The status, language and settings pointers may be null, and disconnect() expects a real
        // sender.
        if (sender)
            disconnect(sender, nullptr, this, nullptr);
    }
    // With no bar, placePlayerBar() returns before it touches m_segments, which covers any call
    // still arriving after the delete below.
    m_playerBar = nullptr;
    delete m_segments;
    m_segments = nullptr;
}

QWidget* TrascriptContentView::currentContent() const
{
    return m_stack->currentWidget();
}

void TrascriptContentView::setPresentation(const QString& presentation)
{
    m_presentation = presentation;
    update();
}

void TrascriptContentView::setJustify(bool justify)
{
    m_text->setShouldJustify(justify);
}

// The presentation decides, not the page on screen, so a search made while the notice shows still
// goes to the list or the text.
void TrascriptContentView::handleSearchAction(Model::Transcript::SearchAction action)
{
    if (m_presentation == QStringLiteral("segments"))
        m_controller->handleSearchAction(action);
    else
        m_text->handleSearchAction(action);
}

// The replaced bar is hidden but stays a child of its parent; it is not deleted here. Passing null
// hides the present bar and leaves none. Reparenting hides a widget in Qt, so placePlayerBar()
// makes the new bar visible again.
void TrascriptContentView::setPlayerBar(QWidget* bar)
{
    if (m_playerBar && m_playerBar != bar)
        m_playerBar->hide();
    m_playerBar = bar;
    if (bar) {
        bar->setParent(this);
        bar->raise();
    }
    placePlayerBar();
}

void TrascriptContentView::setBottomAdjustment(bool adjusted)
{
    if (m_bottomAdjustment == adjusted)
        return;
    m_bottomAdjustment = adjusted;
    placePlayerBar();
}

// Hides QWidget::update(): an unqualified call in this class picks the page again instead of
// merely scheduling a repaint.
void TrascriptContentView::update()
{
    // Without a status the stage is none, for which choose() never returns a notice.
    const Stage stage = m_status ? m_status->stage() : Stage::none;
    const Choice choice
        = choose(stage, m_transcript->visibleSegments().isEmpty(), m_status ? m_status->description() : QString());
    if (choice.kind == Choice::Kind::notice) {
        m_title->setText(choice.title);
        m_subtitle->setText(choice.subtitle);
        // An empty subtitle still takes its line.
        m_subtitle->setMinimumHeight(m_subtitle->fontMetrics().height());
        m_stack->setCurrentWidget(m_notice);
    } else {
        // The segments view gets the stage even when the running text is on screen, so it is
        // current when the presentation changes.
        m_segments->setStage(stage);
        if (m_presentation == QStringLiteral("segments")) {
            m_stack->setCurrentWidget(m_segments);
        } else {
            m_stack->setCurrentWidget(m_text);
        }
        const bool rightToLeft = m_language
            && (m_language->detected() == Sonari::VoiceLanguage::ar || m_language->detected() == Sonari::VoiceLanguage::iw);
        // The direction is set on the two pages, not on this widget, so the player bar keeps to
        // the side given by the interface's own direction. Unsetting it lets a page inherit again
        // after the detected language changes.
        for (QWidget* content : {static_cast<QWidget*>(m_segments), static_cast<QWidget*>(m_text)}) {
            if (rightToLeft)
                content->setLayoutDirection(Qt::RightToLeft);
            else
                content->unsetLayoutDirection();
        }
    }
    placePlayerBar();
}

// A text view whose width is not finite sets no limit, so the whole width counts, as it does for
// the notice.
int TrascriptContentView::contentWidth() const
{
    if (m_stack->currentWidget() == m_text)
        return std::isfinite(m_text->contentWidth()) ? std::max(0, int(m_text->contentWidth())) : width();
    if (m_stack->currentWidget() == m_segments) {
        // While the placeholder shows, the hidden list's viewport keeps a
        // width of no layout; the list's column is the segments view's.
        const SegmentsList* list = m_segments->list();
        return list->isVisible() ? list->viewport()->width() : m_segments->width() - list->verticalScrollBar()->sizeHint().width();
    }
    return width();
}

// Example with the bar not lowered: width 1000, text column 700 and a size hint of 600 by 44 give
// 968 available and a bar of 600 by 44, 16 pixels from the edges. At width 200 just 168 is
// available, which wins over the minimum of 240.
void TrascriptContentView::placePlayerBar()
{
    if (!m_playerBar)
        return;
    m_playerBar->setVisible(true);
    const int available = width() - 2 * barMargin;
    // Never wider than the text column; never narrower than its minimum,
    // unless the window itself is narrower.
    const int cap = std::max(barMinWidth, contentWidth());
    const int barWidth = std::max(0, std::min({available, cap, std::max(barMinWidth, m_playerBar->sizeHint().width())}));
    const int barHeight = std::max(barMinHeight, m_playerBar->sizeHint().height());
    const int lowered = m_bottomAdjustment ? 5 : 0;
    const QRect logical(barMargin, height() - barMargin - barHeight + lowered, barWidth, barHeight);
    // The rectangle is computed for left-to-right and mirrored here, so the bar moves to the right
    // edge in a right-to-left interface.
    m_playerBar->setGeometry(QStyle::visualRect(layoutDirection(), rect(), logical));
    m_playerBar->raise();
    // Reserves the bar's height plus a margin on both sides, less the lowering: for a bar 44 high
    // that is 76, or 71 when lowered, which keeps 16 pixels clear above the bar in both cases.
    m_segments->list()->setBottomRoom(barMargin + barHeight - lowered + barMargin);
}

void TrascriptContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePlayerBar();
}

} // namespace TranscriptView
