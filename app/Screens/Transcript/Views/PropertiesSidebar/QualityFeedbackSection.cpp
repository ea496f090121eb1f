/*
 * Holds the question and the thanks as two pages of one stack, and the current page is the sole
 * record of whether an answer was given. A click on either button goes to answer(), which reports
 * it and turns to the thanks; reset() turns back to the question. The audio duration is whatever
 * setAudioDuration() last stored when the click comes. The job is held weakly, so this section
 * does not keep it alive.
 */
#include "Screens/Transcript/Views/PropertiesSidebar/QualityFeedbackSection.h"

#include "Screens/Transcript/Models/QualityFeedback.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Views/Styles/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace TranscriptView {

namespace {

// The symbol over the text, sharing the row's width with the other answer.
QToolButton* answerButton(const QString& name, const QString& symbol, const QString& text, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAccessibleName(text);
    button->setIcon(Styles::symbolIcon(symbol, parent->style()));
    button->setIconSize({18, 18});
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A tool button keeps to its own width by default; expanding lets the equal stretches in the
    // row split the width evenly.
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(64);
    return button;
}

} // namespace

QualityFeedbackSection::QualityFeedbackSection(const std::shared_ptr<Model::TranscribeJob>& job, QWidget* parent)
    : QWidget(parent)
    , m_job(job)
    , m_faces(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("QualityFeedbackSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* caption = new QLabel(tr("Transcription Quality"), this);
    caption->setTextFormat(Qt::PlainText);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    caption->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(caption);

    // Added first, so it is page 0, and the thanks below are page 1. feedbackGiven(), reset() and
    // answer() rely on this order.
    auto* asking = new QWidget(m_faces);
    auto* buttons = new QHBoxLayout(asking);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(12);
    m_accurate
        = answerButton(QStringLiteral("AccurateButton"), QStringLiteral("hand.thumbsup.fill"), tr("Accurate"), asking);
    m_notAccurate = answerButton(
        QStringLiteral("NotAccurateButton"), QStringLiteral("hand.thumbsdown.fill"), tr("Not Accurate"), asking);
    buttons->addWidget(m_accurate, 1);
    buttons->addWidget(m_notAccurate, 1);
    connect(m_accurate, &QToolButton::clicked, this, [this] { answer(true); });
    connect(m_notAccurate, &QToolButton::clicked, this, [this] { answer(false); });
    m_faces->addWidget(asking);

    auto* thanks = new QWidget(m_faces);
    thanks->setObjectName(QStringLiteral("FeedbackThanks"));
    auto* thanksColumn = new QVBoxLayout(thanks);
    thanksColumn->setContentsMargins(0, 20, 0, 20);
    thanksColumn->setSpacing(8);
    auto* check = new QLabel(thanks);
    check->setPixmap(Styles::symbolIcon(QStringLiteral("checkmark.circle.fill"), style()).pixmap(32, 32));
    check->setAlignment(Qt::AlignCenter);
    thanksColumn->addWidget(check);
    auto* note = new QLabel(tr("Thank you for your feedback!"), thanks);
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setForegroundRole(QPalette::PlaceholderText);
    thanksColumn->addWidget(note);
    m_faces->addWidget(thanks);
    // The stack's size hint covers its largest page and Maximum keeps it from growing past that,
    // so the height stays the same when the thanks replace the buttons.
    m_faces->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    column->addWidget(m_faces);
}

bool QualityFeedbackSection::feedbackGiven() const
{
    return m_faces->currentIndex() == 1;
}

// The stored duration stays as it is; the sidebar overwrites it right after this call by applying
// empty metadata.
void QualityFeedbackSection::reset()
{
    m_faces->setCurrentIndex(0);
}

void QualityFeedbackSection::answer(bool accurate)
{
    // With the job gone there is nothing to describe, so no signal is sent, yet the user is still
    // thanked.
    if (const auto job = m_job.lock())
        QualityFeedback::track(accurate, QualityFeedback::Facts::of(*job, m_audioDuration));
    m_faces->setCurrentIndex(1);
}

} // namespace TranscriptView
