#include "Screens/Transcript/Views/MacTextView/MacTextView.h"

#include "Screens/Transcript/Views/SegmentsRow/RowGeometry.h"

#include "Models/Settings/Transcript.h"
#include "Screens/Transcript/Models/CellPatch.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTimer>

#include <limits>

namespace {

constexpr double defaultFontSize = 18.0;
// Room kept around a match scrolled into view.
constexpr int scrollMargin = 20;

} // namespace

MacTextView::MacTextView(QPointer<SettingsSections::Transcript> settings, QWidget* parent)
    : MacTextView(std::move(settings), Look{}, parent)
{
}

MacTextView::MacTextView(QPointer<SettingsSections::Transcript> settings, Look look, QWidget* parent)
    : QTextEdit(parent)
    , m_settings(std::move(settings))
    , m_look(look)
    , m_lastContentWidth(std::numeric_limits<double>::infinity())
{
    setObjectName(QStringLiteral("MacTextView"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    applyParagraphLook();
    applyFont();
    if (m_settings) {
        m_matchCase = m_settings->searchMatchCase();
        m_wholeWords = m_settings->searchMatchWholeWords();
        connect(m_settings, &SettingsSections::Transcript::fontSizeChanged, this, &MacTextView::applyFont);
        connect(m_settings, &SettingsSections::Transcript::searchMatchCaseChanged, this, &MacTextView::followOptions);
        connect(
            m_settings, &SettingsSections::Transcript::searchMatchWholeWordsChanged, this, &MacTextView::followOptions);
    }
}

MacTextView::~MacTextView() = default;

void MacTextView::updateTextCells(const QList<Dorvel::TextCell>& cells)
{
    const TranscriptView::CellPatch patch = TranscriptView::CellPatch::plan(m_currentTextCells, cells);
    if (patch.kind == TranscriptView::CellPatch::Kind::unchanged)
        return;
    m_scrollPosition = QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (patch.kind == TranscriptView::CellPatch::Kind::rebuild) {
        rebuildText(cells);
    } else {
        QTextCursor cursor(document());
        cursor.beginEditBlock();
        for (const TranscriptView::CellPatch::Edit& edit : patch.edits) {
            cursor.setPosition(edit.position);
            if (edit.removed > 0) {
                cursor.setPosition(edit.position + edit.removed, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            }
            if (!edit.inserted.isEmpty())
                cursor.insertText(edit.inserted);
        }
        cursor.endEditBlock();
        m_currentTextCells = cells;
    }
    if (!m_searchString.isEmpty())
        searchAction();
    restoreScrollPosition();
}

void MacTextView::rebuildText(const QList<Dorvel::TextCell>& cells)
{
    m_currentTextCells = cells;
    // The old matches point into the text that goes.
    m_searchResults.clear();
    m_currentSearchIndex = 0;
    setExtraSelections({});
    setPlainText(TranscriptView::CellPatch::layout(cells));
    applyParagraphLook();
}

void MacTextView::applyParagraphLook()
{
    QTextFrame* root = document()->rootFrame();
    QTextFrameFormat frame = root->frameFormat();
    frame.setMargin(m_look.textContainerInset);
    frame.setBottomMargin(m_look.textContainerInset + m_look.bottomInset);
    root->setFrameFormat(frame);

    QTextBlockFormat spacing;
    spacing.setLineHeight(m_look.lineSpacingPoints, QTextBlockFormat::LineDistanceHeight);
    QTextCursor all(document());
    all.beginEditBlock();
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(spacing);
    all.endEditBlock();
}

void MacTextView::applyFont()
{
    const QFont next = TranscriptView::transcriptFont(m_settings ? m_settings->fontSize() : defaultFontSize);
    if (font() == next)
        return;
    setFont(next);
    document()->setDefaultFont(next);
    applyParagraphLook();
}

void MacTextView::followOptions()
{
    const bool matchCase = m_settings->searchMatchCase();
    const bool wholeWords = m_settings->searchMatchWholeWords();
    if (matchCase == m_matchCase && wholeWords == m_wholeWords)
        return;
    m_matchCase = matchCase;
    m_wholeWords = wholeWords;
    searchAction();
}

void MacTextView::setSearchString(const QString& search)
{
    if (search == m_searchString)
        return;
    m_searchString = search;
    searchAction();
}

void MacTextView::perform(MacTextAction action)
{
    const qsizetype count = m_searchResults.size();
    if (count == 0)
        return;
    m_currentSearchIndex = action == MacTextAction::searchNext ? (m_currentSearchIndex + 1) % count
                                                               : (m_currentSearchIndex + count - 1) % count;
    highlightCurrentMatch();
}

void MacTextView::searchAction()
{
    if (m_searchString.isEmpty()) {
        clearHighlights();
        return;
    }
    m_searchResults = Model::searchMatches(document()->toPlainText(), m_searchString, m_matchCase, m_wholeWords);
    m_currentSearchIndex = 0;
    if (m_searchResults.isEmpty())
        clearHighlights();
    else
        highlightCurrentMatch();
}

void MacTextView::highlightCurrentMatch()
{
    if (m_currentSearchIndex >= m_searchResults.size()) {
        clearHighlights();
        return;
    }
    paintMatches();
    scrollToMatch(m_searchResults.at(m_currentSearchIndex));
}

void MacTextView::paintMatches()
{
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(m_searchResults.size());
    for (qsizetype i = 0; i < m_searchResults.size(); ++i) {
        const Model::SearchMatch& match = m_searchResults.at(i);
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(int(match.begin));
        selection.cursor.setPosition(int(match.end), QTextCursor::KeepAnchor);
        const bool current = i == m_currentSearchIndex;
        selection.format.setBackground(current ? m_look.textHighlightColor : m_look.textHighlightRangeColor);
        selection.format.setForeground(current ? QColor(Qt::black) : palette().color(QPalette::Text));
        selections.append(selection);
    }
    setExtraSelections(selections);
}

void MacTextView::clearHighlights()
{
    if (m_searchResults.isEmpty() && extraSelections().isEmpty())
        return;
    setExtraSelections({});
    m_searchResults.clear();
    m_currentSearchIndex = 0;
}

void MacTextView::scrollToMatch(const Model::SearchMatch& match)
{
    QTextCursor cursor(document());
    cursor.setPosition(int(match.begin));
    QRect area = cursorRect(cursor);
    cursor.setPosition(int(match.end));
    area = area.united(cursorRect(cursor));
    QScrollBar* bar = verticalScrollBar();
    const int visible = viewport()->height();
    if (area.top() < 0)
        bar->setValue(bar->value() + area.top() - scrollMargin);
    else if (area.bottom() > visible)
        bar->setValue(bar->value() + area.bottom() - visible + scrollMargin);
}

void MacTextView::restoreScrollPosition()
{
    // After the layout of the edit: the reader stays where they were, also
    // when a search above moved to its first match.
    const QPoint position = m_scrollPosition;
    QTimer::singleShot(0, this, [this, position] {
        horizontalScrollBar()->setValue(position.x());
        verticalScrollBar()->setValue(position.y());
    });
}

bool MacTextView::viewportEvent(QEvent* event)
{
    const bool handled = QTextEdit::viewportEvent(event);
    if (event->type() == QEvent::Resize)
        reportWidth();
    return handled;
}

void MacTextView::reportWidth()
{
    const double width = viewport()->width();
    if (width == m_lastContentWidth)
        return;
    m_lastContentWidth = width;
    Q_EMIT contentWidthChanged(width);
}

void MacTextView::changeEvent(QEvent* event)
{
    QTextEdit::changeEvent(event);
    // The other matches are drawn in the text colour of the palette.
    if (event->type() == QEvent::PaletteChange && !m_searchResults.isEmpty())
        paintMatches();
}
