#include "Screens/Transcript/Views/ToolsView/SearchInputView.h"

#include "Screens/Main/Models/SearchCommands.h"
#include "Models/Settings/Transcript.h"
#include "Screens/Transcript/Models/SearchMatchCount.h"
#include "Views/Styles/Symbols.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace TranscriptView {

namespace {

constexpr int emptyMaximumWidth = 200;
constexpr int cornerRadius = 12;
constexpr int minimumQueryCharacters = 18;

QToolButton* borderlessButton(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Clicking it leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(Styles::symbolIcon(symbol, parent->style()));
    button->setIconSize(QSize(12, 12));
    return button;
}

// The two arrows on their rounded, lightly filled plate.
class PositionControls : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor gray = palette().color(QPalette::Mid);
        const QRectF plate = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        gray.setAlphaF(0.1);
        painter.setBrush(gray);
        gray.setAlphaF(0.3);
        painter.setPen(QPen(gray, 1));
        painter.drawRoundedRect(plate, 4, 4);
    }
};

} // namespace

SearchInputView::SearchInputView(
    Model::TranscriptPtr transcript, QPointer<SettingsSections::Transcript> settings, QWidget* parent)
    : QWidget(parent)
    , m_transcript(std::move(transcript))
    , m_settings(std::move(settings))
    , m_matchCount(new SearchMatchCount(m_transcript, this))
    , m_row(new QHBoxLayout(this))
    , m_options(borderlessButton(QStringLiteral("magnifyingglass"), QStringLiteral("SearchOptions"), this))
    , m_wholeWords(new QAction(QStringLiteral("Whole words"), this))
    , m_matchCase(new QAction(QStringLiteral("Match case"), this))
    , m_field(new QLineEdit(this))
    , m_tail(new QWidget(this))
    , m_count(new QLabel(m_tail))
    , m_clear(borderlessButton(QStringLiteral("xmark.circle.fill"), QStringLiteral("SearchClear"), m_tail))
    , m_position(new PositionControls(m_tail))
    , m_previous(borderlessButton(QStringLiteral("chevron.up"), QStringLiteral("SearchPrevious"), m_position))
    , m_next(borderlessButton(QStringLiteral("chevron.down"), QStringLiteral("SearchNext"), m_position))
{
    setObjectName(QStringLiteral("SearchInputView"));
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_row->setContentsMargins(4, 4, 4, 4);
    m_row->setSpacing(0);

    auto* options = new QMenu(m_options);
    m_wholeWords->setCheckable(true);
    m_wholeWords->setIcon(Styles::symbolIcon(QStringLiteral("character.textbox"), style()));
    m_matchCase->setCheckable(true);
    m_matchCase->setIcon(Styles::symbolIcon(QStringLiteral("textformat"), style()));
    options->addAction(m_wholeWords);
    options->addAction(m_matchCase);
    m_options->setMenu(options);
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_options->setToolTip(QStringLiteral("Search options"));
    m_options->setAccessibleName(m_options->toolTip());
    m_options->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_options->setContentsMargins(2, 0, 2, 0);
    connect(m_wholeWords, &QAction::triggered, this, &SearchInputView::setWholeWords);
    connect(m_matchCase, &QAction::triggered, this, &SearchInputView::setMatchCase);

    m_field->setObjectName(QStringLiteral("SearchField"));
    m_field->setPlaceholderText(QStringLiteral("Search in transcript"));
    m_field->setAccessibleName(m_field->placeholderText());
    m_field->setFrame(false);
    // Room for a query of a few words beside the count.
    m_field->setMinimumWidth(m_field->fontMetrics().averageCharWidth() * minimumQueryCharacters);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->installEventFilter(this);
    m_field->setText(m_transcript->searchText());
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) { m_transcript->setSearchText(text); });
    connect(m_field, &QLineEdit::returnPressed, this, &SearchInputView::submit);

    m_count->setObjectName(QStringLiteral("SearchMatches"));
    m_count->setTextFormat(Qt::PlainText);
    m_count->setForegroundRole(QPalette::PlaceholderText);
    QFont small = m_count->font();
    small.setPointSizeF(10);
    m_count->setFont(small);
    m_count->setContentsMargins(0, 0, 6, 0);
    m_clear->setToolTip(QStringLiteral("Clear"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    connect(m_clear, &QToolButton::clicked, this, [this] { m_transcript->setSearchText(QString()); });
    m_previous->setToolTip(QStringLiteral("Previous match"));
    m_previous->setAccessibleName(m_previous->toolTip());
    m_next->setToolTip(QStringLiteral("Next match"));
    m_next->setAccessibleName(m_next->toolTip());
    connect(m_previous, &QToolButton::clicked, this, &SearchInputView::searchPrevRequested);
    connect(m_next, &QToolButton::clicked, this, &SearchInputView::searchNextRequested);

    auto* arrows = new QHBoxLayout(m_position);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    arrows->addWidget(m_previous);
    auto* rule = new QFrame(m_position);
    rule->setFrameShape(QFrame::VLine);
    rule->setFixedSize(1, 16);
    rule->setForegroundRole(QPalette::Mid);
    arrows->addWidget(rule);
    arrows->addWidget(m_next);

    auto* tail = new QHBoxLayout(m_tail);
    tail->setContentsMargins(0, 0, 6, 0);
    tail->setSpacing(0);
    tail->addWidget(m_count);
    tail->addWidget(m_clear);
    tail->addSpacing(6);
    tail->addWidget(m_position);

    m_row->addWidget(m_options);
    m_row->addWidget(m_field, 1);
    m_row->addWidget(m_tail);

    connect(m_transcript.get(), &Model::Transcript::searchTextChanged, this, &SearchInputView::follow);
    connect(m_matchCount, &SearchMatchCount::countChanged, this, &SearchInputView::follow);
    if (m_settings) {
        connect(
            m_settings, &SettingsSections::Transcript::searchMatchWholeWordsChanged, this, &SearchInputView::follow);
        connect(m_settings, &SettingsSections::Transcript::searchMatchCaseChanged, this, &SearchInputView::follow);
    }

    // After the menu command's own event, as the field's own keys are.
    SearchCommands& commands = SearchCommands::shared();
    connect(
        &commands, &SearchCommands::showSearch, this, [this] { setFocused(true); }, Qt::QueuedConnection);
    connect(&commands, &SearchCommands::searchNext, this, &SearchInputView::searchNextRequested, Qt::QueuedConnection);
    connect(&commands, &SearchCommands::searchPrev, this, &SearchInputView::searchPrevRequested, Qt::QueuedConnection);
    follow();
}

SearchInputView::~SearchInputView() = default;

void SearchInputView::setFilterButton(QWidget* button)
{
    if (m_filter == button)
        return;
    if (m_filter)
        m_filter->deleteLater();
    m_filter = button;
    if (button) {
        button->setParent(this);
        button->setContentsMargins(0, 0, 2, 0);
        m_row->addWidget(button);
        button->show();
    }
}

bool SearchInputView::isFocused() const
{
    return m_focused;
}

void SearchInputView::setFocused(bool focused)
{
    if (focused)
        m_field->setFocus(Qt::ShortcutFocusReason);
    else if (m_field->hasFocus())
        m_field->clearFocus();
}

void SearchInputView::follow()
{
    const QString& search = m_transcript->searchText();
    if (m_field->text() != search)
        m_field->setText(search);
    m_tail->setVisible(!search.isEmpty());
    m_count->setText(m_matchCount->text());
    m_position->setEnabled(m_matchCount->count() > 0);
    if (m_settings) {
        m_wholeWords->setChecked(m_settings->searchMatchWholeWords());
        m_matchCase->setChecked(m_settings->searchMatchCase());
    }
    setMaximumWidth(search.isEmpty() && !m_focused ? emptyMaximumWidth : QWIDGETSIZE_MAX);
    update();
}

void SearchInputView::adoptStoredOptions()
{
    if (!m_settings)
        return;
    m_transcript->setMatchWholeWords(m_settings->searchMatchWholeWords());
    m_transcript->setMatchCase(m_settings->searchMatchCase());
}

void SearchInputView::setWholeWords(bool on)
{
    if (m_settings)
        m_settings->setSearchMatchWholeWords(on);
    m_transcript->setMatchWholeWords(on);
}

void SearchInputView::setMatchCase(bool on)
{
    if (m_settings)
        m_settings->setSearchMatchCase(on);
    m_transcript->setMatchCase(on);
}

void SearchInputView::submit()
{
    // From the top of the transcript, whatever match was current.
    m_transcript->setCurrentSearchSegment(std::nullopt);
    Q_EMIT searchNextRequested();
}

bool SearchInputView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                m_transcript->setSearchText(QString());
                m_field->clearFocus();
                return true;
            }
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            const bool focused = event->type() == QEvent::FocusIn;
            if (focused != m_focused) {
                m_focused = focused;
                follow();
                Q_EMIT focusedChanged(focused);
            }
            break;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchInputView::mousePressEvent(QMouseEvent* event)
{
    setFocused(true);
    QWidget::mousePressEvent(event);
}

void SearchInputView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPainterPath shape;
    shape.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor outline;
    qreal width = 1;
    if (m_focused) {
        outline = palette().color(QPalette::Highlight);
        outline.setAlphaF(0.8);
        width = 3;
    } else {
        outline = palette().color(QPalette::Mid);
        outline.setAlphaF(0.3);
    }
    QPen pen(outline, width);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawPath(shape);
}

void SearchInputView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    adoptStoredOptions();
}

void SearchInputView::hideEvent(QHideEvent* event)
{
    setFocused(false);
    QWidget::hideEvent(event);
}

} // namespace TranscriptView
