/*
 * Lets the user divide one segment's text and time in two and hands the result to a callback.
 * m_state holds both texts and the split time: a user's change goes into it first, then display()
 * writes the whole state back to the widgets. m_showing is set during that write-back, so the
 * signals it raises are not taken for new input. finish() calls the callback and then emits
 * finished(), which closes the sheet that present() put around the view.
 */
#include "Screens/Transcript/Views/SplitSegmentView.h"

#include "Views/Components/Sheet.h"
#include "Views/Styles/StyledButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace TranscriptView {

namespace {

constexpr int sheetWidth = 800;

QPlainTextEdit* makeEditor(double fontSize, QWidget* parent)
{
    auto* editor = new QPlainTextEdit(parent);
    QFont font(QStringLiteral("Helvetica Neue"));
    // A size of zero or less falls back to 18 points, as QFont accepts only positive sizes.
    font.setPointSizeF(fontSize > 0 ? fontSize : 18);
    editor->setFont(font);
    editor->setMinimumHeight(200);
    editor->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    editor->setFrameShape(QFrame::NoFrame);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid rgba(128, 128, 128, 77); "
                                         "border-radius: 4px; padding: 4px; }"));
    return editor;
}

QWidget* pane(const QString& title, QPlainTextEdit* editor, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(title, column);
    QFont headline = label->font();
    headline.setBold(true);
    label->setFont(headline);
    layout->addWidget(label);
    // Adding the editor to this layout also makes it a child of the column, whatever parent it was
    // made with.
    layout->addWidget(editor, 1);
    editor->setAccessibleName(title);
    return column;
}

QLabel* endLabel(const QString& text, Qt::Alignment alignment, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // Both end labels share this minimum width, which helps keep the time field centred between
    // them.
    label->setMinimumWidth(64);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SplitSegmentView::SplitSegmentView(Model::VisibleSegmentPtr segment, OnSplit onSplit, double fontSize, QWidget* parent)
    : QWidget(parent)
    , m_segment(std::move(segment))
    , m_onSplit(std::move(onSplit))
    , m_state(m_segment->text(), double(m_segment->startTimeMillis()) / 1000, double(m_segment->endTimeMillis()) / 1000)
    , m_step(SegmentSplit::sliderStep(m_state.end() - m_state.start()))
    , m_before(makeEditor(fontSize, this))
    , m_after(makeEditor(fontSize, this))
    , m_time(new QLineEdit(this))
    , m_slider(new QSlider(Qt::Horizontal, this))
    , m_validation(new QLabel(this))
    , m_reset(new Styles::StyledButton(
          tr("Reset"), Styles::CustomGrayButtonStyle{Styles::paint(Styles::PlatformColor::secondaryLabel), {}, {}}, this))
    , m_done(new Styles::StyledButton(tr("Done"), Styles::CustomBlueButtonStyle{false, {}, {}}, this))
{
    // The initialisers build on each other: m_state reads m_segment and m_step reads m_state, so
    // their order of declaration matters. Milliseconds become seconds on the way in, so 12500 is
    // held as 12.5.
    setObjectName(QStringLiteral("SplitSegmentView"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(0);

    auto* editors = new QHBoxLayout;
    editors->addWidget(pane(tr("Text before"), m_before, this));
    editors->addWidget(pane(tr("Text after"), m_after, this));
    column->addLayout(editors, 1);

    m_time->setPlaceholderText(tr("mm:ss.mmm or ss.mmm"));
    m_time->setToolTip(tr("Enter time as mm:ss.mmm, m:ss, ss.mmm, or s"));
    m_time->setAccessibleName(tr("Split time"));
    m_time->setMaximumWidth(128);
    m_time->setAlignment(Qt::AlignCenter);
    QFont headline = m_time->font();
    headline.setBold(true);
    m_time->setFont(headline);
    auto* times = new QHBoxLayout;
    times->addWidget(endLabel(SegmentSplit::formatTime(m_state.start()), Qt::AlignLeft, this));
    times->addStretch();
    times->addWidget(m_time);
    times->addStretch();
    times->addWidget(endLabel(SegmentSplit::formatTime(m_state.end()), Qt::AlignRight, this));
    column->addSpacing(8);
    column->addLayout(times);

    m_validation->setTextFormat(Qt::PlainText);
    QPalette red = m_validation->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x3B, 0x30));
    m_validation->setPalette(red);
    QFont footnote = m_validation->font();
    footnote.setPointSizeF(footnote.pointSizeF() * 0.85);
    m_validation->setFont(footnote);
    m_validation->hide();
    column->addWidget(m_validation);

    // A length of 1.05 with a step of 0.1 gives 10.5, rounded up to 11 positions after the start.
    // The small amount taken off keeps a quotient that rounding left a hair above 10 from gaining
    // an eleventh step. A segment without length gets a slider that cannot move.
    const double duration = m_state.end() - m_state.start();
    // Integer steps of the slider's step; the last one may be shorter so the
    // slider reaches the end.
    const int steps = duration > 0 ? int(std::ceil(duration / m_step - 1e-9)) : 0;
    // Has to come before the first display(), since positionOf() clamps to this range.
    m_slider->setRange(0, std::max(0, steps));
    m_slider->setSingleStep(1);
    // A page is a tenth of the range but at least one step: 250 steps give 25, and 7 steps give 1.
    m_slider->setPageStep(std::max(1, steps / 10));
    m_slider->setToolTip(tr("Drag to set split time. Step size: ") + SegmentSplit::formatStepSize(m_step));
    m_slider->setAccessibleName(tr("Split time slider"));
    column->addSpacing(8);
    column->addWidget(m_slider);

    m_reset->setToolTip(tr("Reset text to original and re-center split time."));
    m_done->setToolTip(tr("Apply the split with current text distribution."));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_reset);
    buttons->addStretch();
    buttons->addWidget(m_done);
    column->addSpacing(16);
    column->addLayout(buttons);

    // setPlainText raises textChanged just as typing does, so without the flag display() would
    // feed its own text back into the state.
    connect(m_before, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showing)
            return;
        m_state.setBefore(m_before->toPlainText());
        display(m_state);
    });
    connect(m_after, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showing)
            return;
        m_state.setAfter(m_after->toPlainText());
        display(m_state);
    });
    // No m_showing test is needed, because textEdited is not raised by setText.
    connect(m_time, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_state.setSplitTimeText(text);
        display(m_state);
    });
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (m_showing)
            return;
        m_state.setSplitTime(timeAt(position));
        display(m_state);
    });
    connect(m_reset, &QAbstractButton::clicked, this, [this] {
        m_state.reset();
        display(m_state);
    });
    connect(m_done, &QAbstractButton::clicked, this, &SplitSegmentView::finish);
    // Fills the still empty editors, field and slider from the starting state.
    display(m_state);
}

Sheet* SplitSegmentView::present(Model::VisibleSegmentPtr segment, OnSplit onSplit, double fontSize, QWidget* parent)
{
    // The view is made without a parent and handed to the sheet.
    auto* view = new SplitSegmentView(std::move(segment), std::move(onSplit), fontSize);
    auto* sheet = new Sheet(view, nullptr, true, tr("Split segment"), parent);
    sheet->setObjectName(QStringLiteral("splitSegmentSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedWidth(sheetWidth);
    // Accepting the sheet closes it, and WA_DeleteOnClose then deletes it together with the view.
    // show() does not block, so the returned pointer holds only until that happens.
    QObject::connect(view, &SplitSegmentView::finished, sheet, &QDialog::accept);
    sheet->show();
    return sheet;
}

double SplitSegmentView::timeAt(int position) const
{
    // The cap matters for a shorter last step: from 10 with a step of 0.1 and an end of 11.05,
    // position 11 would give 11.1 and is held at 11.05.
    return std::min(m_state.start() + position * m_step, m_state.end());
}

int SplitSegmentView::positionOf(double seconds) const
{
    // Takes the nearest step: 10.26 from a start of 10 with a step of 0.1 gives 2.6 and so
    // position 3.
    const double steps = std::round((seconds - m_state.start()) / m_step);
    // A time that is not finite, or a zero step, cannot be turned into an int and gives the first
    // position. The clamp likewise comes before the cast, to keep large values in range.
    if (!std::isfinite(steps))
        return 0;
    return int(std::clamp(steps, double(m_slider->minimum()), double(m_slider->maximum())));
}

void SplitSegmentView::display(const SegmentSplit::State& state)
{
    m_showing = true;
    // Each text is written only when it differs, since writing it again would move the cursor to
    // the start and drop the undo history under the user's typing.
    if (m_before->toPlainText() != state.before())
        m_before->setPlainText(state.before());
    if (m_after->toPlainText() != state.after())
        m_after->setPlainText(state.after());
    if (m_time->text() != state.splitTimeText()) {
        m_time->setText(state.splitTimeText());
    }
    // The slider can only stand on a whole step. As its signal is ignored here, a typed time
    // between two steps stays in the state unrounded.
    m_slider->setValue(positionOf(state.splitTime()));
    // The message is optional, so it is read below only when this found one.
    const bool invalid = state.showValidation() && state.validationMessage();
    m_validation->setVisible(invalid);
    m_validation->setText(invalid ? *state.validationMessage() : QString());
    m_validation->setAccessibleName(invalid ? tr("Time input error: ") + *state.validationMessage() : QString());
    m_done->setEnabled(state.canFinish());
    m_showing = false;
}

void SplitSegmentView::finish()
{
    // display() disables "Done" by the same test; repeating it keeps an unfinished split from
    // reaching the callback by any other call.
    if (!m_state.canFinish())
        return;
    // As they stand in the editors.
    const QString after = m_after->toPlainText();
    const QString before = m_before->toPlainText();
    // The callback may be empty. It runs before finished(), while the sheet is still open, and
    // takes the text after ahead of the text before.
    if (m_onSplit)
        m_onSplit(m_segment, m_state.splitTime(), after, before);
    Q_EMIT finished();
}

} // namespace TranscriptView
