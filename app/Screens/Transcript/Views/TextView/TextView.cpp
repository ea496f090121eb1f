/*
 * Presents a transcript on one of three stacked pages: a placeholder, a view of justified
 * paragraphs or a plain label. choose() alone picks the page, and changes to the stage, the texts
 * or the justify flag lead back to it. Text is handed to a page only while the widget is visible,
 * and showEvent() runs choose() again to catch up. Both text pages pass their column width through
 * report(), which signals it to the outside.
 */
#include "Screens/Transcript/Views/TextView/TextView.h"

#include "Screens/Transcript/Views/MacTextView/MacTextView.h"
#include "Screens/Transcript/Views/TranscriptSkeletonView.h"
#include "Screens/Transcript/Views/SegmentsRow/RowGeometry.h"

#include "Models/Settings/Transcript.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace TranscriptView {

namespace {

// The player bar keeps this much off either side of the text column.
constexpr double barMargins = 32;

} // namespace

TextView::TextView(Model::TranscriptPtr transcript, Model::TranscribeStatus* status,
    QPointer<SettingsSections::Transcript> settings, QWidget* parent)
    : QWidget(parent)
    , m_transcript(std::move(transcript))
    , m_status(status)
    , m_settings(settings)
    , m_stack(new QStackedLayout(this))
    , m_placeholder(new TranscriptSkeletonView(this))
    , m_text(new MacTextView(settings, this))
    , m_plainArea(new QScrollArea(this))
    , m_plain(new QLabel)
{
    setObjectName(QStringLiteral("TextView"));
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_plain->setObjectName(QStringLiteral("PlainText"));
    m_plain->setTextFormat(Qt::PlainText);
    m_plain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_plain->setWordWrap(true);
    m_plain->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_plain->setContentsMargins(25, 25, 25, 5);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_plain);
    // Room under the text for the floating player bar.
    column->addSpacing(62);
    column->addStretch();
    m_plainArea->setObjectName(QStringLiteral("PlainTextArea"));
    m_plainArea->setFrameShape(QFrame::NoFrame);
    m_plainArea->setWidgetResizable(true);
    m_plainArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_plainArea->setWidget(page);
    // The viewport is watched rather than the scroll area, because its width already leaves out
    // the vertical scroll bar.
    m_plainArea->viewport()->installEventFilter(this);

    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_plainArea);

    // The text view can signal while another page is up; its width counts only when it is the page
    // shown.
    connect(m_text, &MacTextView::contentWidthChanged, this, [this](double width) {
        if (m_face == ReadingFace::justified)
            report(width - barMargins);
    });
    connect(m_transcript.get(), &Model::Transcript::justifiedChanged, this, &TextView::choose);
    connect(m_transcript.get(), &Model::Transcript::plainChanged, this, &TextView::choose);
    // A search text that changes while hidden is not lost, as showCells() passes it on at the next
    // showing.
    connect(m_transcript.get(), &Model::Transcript::searchTextChanged, this, [this] {
        if (m_face == ReadingFace::justified && isVisible())
            m_text->setSearchString(m_transcript->searchText());
    });
    // The status may be null; choose() then works with Stage::none.
    if (m_status)
        connect(m_status, &Model::TranscribeStatus::stageChanged, this, &TextView::choose);
    // Only the plain label is refreshed here. The text view was given the settings when it was
    // made.
    if (m_settings)
        connect(m_settings, &SettingsSections::Transcript::fontSizeChanged, this, [this] {
            if (m_face == ReadingFace::plain && isVisible())
                showPlain();
        });
    // At this point the widget is normally still hidden, so this picks the page but does not yet
    // load any text.
    choose();
}

TextView::~TextView() = default;

void TextView::setShouldJustify(bool justify)
{
    if (justify == m_shouldJustify)
        return;
    m_shouldJustify = justify;
    choose();
}

void TextView::handleSearchAction(Model::Transcript::SearchAction action)
{
    // The other faces have no marked match to move, so the action is dropped.
    if (m_face != ReadingFace::justified)
        return;
    m_text->perform(action == Model::Transcript::SearchAction::searchNext ? MacTextView::MacTextAction::searchNext
                                                                          : MacTextView::MacTextAction::searchPrevious);
}

void TextView::choose()
{
    const Stage stage = m_status ? m_status->stage() : Stage::none;
    m_face = chooseReadingFace(stage, m_transcript->justified().isEmpty(), m_shouldJustify);
    QWidget* current = m_face == ReadingFace::placeholder ? m_placeholder
        : m_face == ReadingFace::justified                ? static_cast<QWidget*>(m_text)
                                                          : m_plainArea;
    // Switched before the visibility test, so the right page is already in front when the widget
    // is shown.
    m_stack->setCurrentWidget(current);
    // While the segment list shows instead, the text waits until it is
    // looked at: a growing transcript is not laid out twice.
    if (!isVisible())
        return;
    if (m_face == ReadingFace::justified) {
        showCells();
        // The width is infinite until the text view knows it; contentWidthChanged brings it later
        // in that case.
        if (std::isfinite(m_text->contentWidth()))
            report(m_text->contentWidth() - barMargins);
    } else if (m_face == ReadingFace::plain) {
        showPlain();
        report(m_plainArea->viewport()->width() - barMargins);
    }
}

void TextView::showCells()
{
    // The cells go in first, so the search string is applied to the text now shown.
    m_text->updateTextCells(m_transcript->justified());
    m_text->setSearchString(m_transcript->searchText());
}

void TextView::showPlain()
{
    // Text and font are set only when they differ, which spares the label a new layout when
    // choose() runs again without a change.
    if (m_plain->text() != m_transcript->plain())
        m_plain->setText(m_transcript->plain());
    // Without settings the size is 18.
    QFont font = transcriptFont(m_settings ? m_settings->fontSize() : 18.0);
    if (m_plain->font() != font)
        m_plain->setFont(font);
}

void TextView::report(double width)
{
    // m_contentWidth decides whether the width counts as a change, so repeated reports of one
    // width need not reach the listeners.
    if (m_contentWidth.report(width))
        Q_EMIT contentWidthChanged(width);
}

void TextView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The widget counts as visible by now, so this run gets past the test in choose() and loads
    // what was held back while it was hidden.
    choose();
}

bool TextView::eventFilter(QObject* watched, QEvent* event)
{
    // A viewport 700 pixels wide reports 668. The event is passed on afterwards, so the scroll
    // area still handles its own resize.
    if (watched == m_plainArea->viewport() && event->type() == QEvent::Resize && m_face == ReadingFace::plain)
        report(m_plainArea->viewport()->width() - barMargins);
    return QWidget::eventFilter(watched, event);
}

} // namespace TranscriptView
