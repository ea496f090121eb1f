#include "Features/Summarization/Views/PromptsPanelView.h"

#include "Features/Prompts/Models/PromptColor.h"
#include "Features/Prompts/Views/PromptIconView.h"
#include "Features/Summarization/Models/PromptsPanelRules.h"
#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Views/PromptCloudView.h"
#include "Models/Settings/Settings.h"
#include "Views/Components/SettingsButton.h"
#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/Symbols.h"

#include <QAction>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>

#include <cmath>

namespace Summarization {

namespace {

constexpr int editorFontPixels = 13;
constexpr qreal panelRadius = 8;

QFont editorFont(QFont font)
{
    font.setPixelSize(editorFontPixels);
    return font;
}

// "&" marks a mnemonic in menu texts; a title shows it as it is.
QString menuText(QString title)
{
    return title.replace(u'&', QStringLiteral("&&"));
}

} // namespace

PromptEditor::PromptEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFont(editorFont(font()));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setAccessibleName(tr("Ask AI about the transcript…"));
    document()->setDocumentMargin(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        setFixedHeight(editorHeight());
        viewport()->update();
    });
    setFixedHeight(editorHeight());
}

int PromptEditor::editorHeight() const
{
    return int(std::ceil(PromptsPanelRules::editorHeight(QFontMetricsF(font()), toPlainText(), viewport()->width())));
}

QSize PromptEditor::sizeHint() const
{
    return {200, editorHeight()};
}

QSize PromptEditor::minimumSizeHint() const
{
    return {60, editorHeight()};
}

void PromptEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const int height = editorHeight();
    if (height != this->height())
        setFixedHeight(height);
}

void PromptEditor::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    viewport()->update();
}

void PromptEditor::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    viewport()->update();
}

void PromptEditor::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!toPlainText().isEmpty() || hasFocus())
        return;
    QPainter painter(viewport());
    const QRect area = viewport()->rect().adjusted(6, 4, -6, -4);
    const int symbol = QFontMetrics(font()).height();
    QColor accent = palette().color(QPalette::Highlight);
    accent.setAlphaF(0.8f);
    painter.drawPixmap(QRect(area.left(), area.top() + 2, symbol, symbol),
        Styles::tintedSymbol(QStringLiteral("sparkles"), accent, symbol, devicePixelRatioF(), style()));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(area.adjusted(symbol + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
        tr("Ask AI about the transcript…"));
}

PromptsPanelView::PromptsPanelView(::Settings& settings, PromptSource prompts, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_prompts(std::move(prompts))
    , m_editor(new PromptEditor(this))
    , m_promptButton(new QToolButton(this))
    , m_runButton(new QToolButton(this))
    , m_menu(new QMenu(this))
{
    setObjectName(QStringLiteral("PromptsPanel"));
    setAttribute(Qt::WA_StyledBackground, false);

    m_promptButton->setIcon(Styles::symbolIcon(QStringLiteral("custom.book.closed.badge.sparkles.alt"), style()));
    m_promptButton->setIconSize(QSize(18, 18));
    m_promptButton->setFixedSize(32, 32);
    m_promptButton->setAutoRaise(true);
    m_promptButton->setPopupMode(QToolButton::InstantPopup);
    m_promptButton->setMenu(m_menu);
    m_promptButton->setAccessibleName(tr("Prompts"));
    m_promptButton->setToolTip(tr("Prompts"));
    m_promptButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    connect(m_menu, &QMenu::aboutToShow, this, &PromptsPanelView::rebuildMenu);

    m_runButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_runButton->setMinimumSize(100, 32);
    connect(m_runButton, &QToolButton::clicked, this, &PromptsPanelView::runOrCancel);

    auto* input = new QWidget(this);
    input->setObjectName(QStringLiteral("PromptInput"));
    auto* inputRow = new QHBoxLayout(input);
    inputRow->setContentsMargins(4, 2, 4, 2);
    inputRow->setSpacing(8);
    inputRow->addWidget(m_editor, 1);
    inputRow->addWidget(m_promptButton, 0, Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    row->addWidget(input, 1);
    row->addWidget(m_runButton, 0, Qt::AlignVCenter);

    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        updateRunButton();
        Q_EMIT textEdited(m_editor->toPlainText());
    });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // The whole window: while loading the editor has given up the focus.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &PromptsPanelView::runOrCancel);
    auto* enterShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    enterShortcut->setContext(Qt::WindowShortcut);
    connect(enterShortcut, &QShortcut::activated, this, &PromptsPanelView::runOrCancel);

    updateRunButton();
}

void PromptsPanelView::setText(const QString& text)
{
    if (text == m_editor->toPlainText())
        return;
    m_editor->setPlainText(text);
}

QString PromptsPanelView::text() const
{
    return m_editor->toPlainText();
}

void PromptsPanelView::setLoading(bool isLoading)
{
    if (isLoading == m_isLoading)
        return;
    m_isLoading = isLoading;
    if (isLoading && m_editor->hasFocus())
        m_editor->clearFocus();
    m_editor->setEnabled(!isLoading);
    m_editor->setReadOnly(isLoading);
    updateRunButton();
}

void PromptsPanelView::updateRunButton()
{
    // The key as the desktop writes it, not as a glyph.
    const QString keys = QKeySequence(Qt::CTRL | Qt::Key_Enter).toString(QKeySequence::NativeText);
    if (m_isLoading) {
        m_runButton->setIcon(Styles::symbolIcon(QStringLiteral("stop.fill"), style()));
        m_runButton->setText(tr("Cancel"));
        m_runButton->setAccessibleName(tr("Cancel"));
        m_runButton->setToolTip(tr("Cancel (%1)").arg(keys));
    } else {
        m_runButton->setIcon(QIcon());
        m_runButton->setText(tr("Run") + QStringLiteral("  ") + keys);
        m_runButton->setAccessibleName(tr("Run"));
        m_runButton->setToolTip(tr("Run (%1)").arg(keys));
    }
    m_runButton->setEnabled(!PromptsPanelRules::isRunDisabled(m_editor->toPlainText(), m_isLoading));
}

void PromptsPanelView::runOrCancel()
{
    if (m_isLoading)
        Q_EMIT cancelRequested();
    else if (!PromptsPanelRules::isRunDisabled(m_editor->toPlainText(), m_isLoading))
        Q_EMIT runRequested();
}

void PromptsPanelView::rebuildMenu()
{
    m_menu->clear();
    const QList<Prompts::Prompt> prompts = m_prompts ? m_prompts() : QList<Prompts::Prompt>();
    for (const Prompts::Prompt& prompt : prompts) {
        QAction* action = m_menu->addAction(
            Prompts::PromptIconView::makeIcon(prompt.icon,
                Prompts::PromptColor::fromRawValue(prompt.iconColor).value_or(Prompts::PromptColor::blue), 14, 18),
            menuText(prompt.title));
        connect(action, &QAction::triggered, this, [this, prompt] {
            const bool changed = PromptsPanelRules::selectPrompt(*m_settings.summarization(), prompt);
            Q_EMIT promptSelected(prompt, changed);
        });
    }
    if (prompts.isEmpty())
        m_menu->addAction(tr("No prompts available"))->setEnabled(false);
    m_menu->addSeparator();
    connect(m_menu->addAction(tr("Add Prompt…")), &QAction::triggered, this, &PromptsPanelView::addPromptRequested);
    m_menu->addAction(SettingsButton::makeAction(tr("Manage Prompts"),
        Styles::symbolIcon(QStringLiteral("gearshape"), style()),
        [this] { m_settings.setSection(SettingsSection::summarySettings); }, m_menu));
}

void PromptsPanelView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF panel = QRectF(rect()).adjusted(0, 0, -1, -1);
    const QPainterPath shape = floatingShape(painter, panel, panelRadius);
    const bool dark = Styles::appearanceOf(palette()) == Styles::Appearance::dark;
    painter.fillPath(shape, dark ? QColor(0x36, 0x36, 0x36) : QColor(0xF5, 0xF5, 0xF5));

    // The input's rounded field behind the editor and the prompt button.
    if (QWidget* input = findChild<QWidget*>(QStringLiteral("PromptInput"))) {
        QPainterPath field;
        field.addRoundedRect(QRectF(input->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(field, palette().color(QPalette::Base));
        if (m_editor->hasFocus()) {
            QColor focus = palette().color(QPalette::Highlight);
            focus.setAlphaF(0.8f);
            painter.setPen(QPen(focus, 4));
        } else {
            painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        }
        painter.drawPath(field);
    }
}

} // namespace Summarization
