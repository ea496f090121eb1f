#include "Features/Recording/Views/RecordingPanelView/PanelContentView.h"

#include "Features/Recording/PanelContentController.h"
#include "Features/Recording/Services/Manager.h"
#include "Features/Recording/Views/RecordingPanelView/MiniAudioLevelView.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/StyledMenuButton.h"
#include "Views/Styles/Symbols.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTextLayout>
#include <QToolButton>

namespace MeetingRecording {

namespace {

constexpr int titleWidth = 200;
constexpr int fadeMilliseconds = 150;

// The offer's thin bar: a faint track with the filled part over it.
class ProgressBar final : public QWidget {
public:
    explicit ProgressBar(const PanelContentController& controller, QWidget* parent)
        : QWidget(parent)
        , m_controller(controller)
    {
        setFixedHeight(4);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QColor track = palette().color(QPalette::PlaceholderText);
        track.setAlphaF(0.2);
        painter.fillRect(QRect(0, 1, width(), 2), track);
        const int filled = qRound(width() * std::clamp(m_controller.progress(), 0.0, 1.0));
        painter.fillRect(QRect(0, 0, filled, 4), palette().color(QPalette::Highlight));
    }

private:
    const PanelContentController& m_controller;
};

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QLabel* plainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Meeting titles come from invitations: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QIcon symbol(const QString& name, const QWidget* widget)
{
    return Styles::symbolIcon(name, widget->style());
}

// Brings a new row in with a short fade.
void fadeIn(QWidget* row)
{
    auto* effect = new QGraphicsOpacityEffect(row);
    effect->setOpacity(0);
    row->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", row);
    fade->setDuration(fadeMilliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    QObject::connect(fade, &QPropertyAnimation::finished, row, [row] { row->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

PanelContentView::PanelContentView(PanelContentController& controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_layout(new QVBoxLayout(this))
    , m_progressBar(new ProgressBar(controller, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_progressBar);
    m_microphoneNotice = plainLabel(QString(), this);
    m_microphoneNotice->setObjectName(QStringLiteral("microphoneNotice"));
    m_microphoneNotice->setWordWrap(true);
    m_microphoneNotice->setContentsMargins(13, 0, 13, 8);
    m_microphoneNotice->hide();
    m_layout->addWidget(m_microphoneNotice);
    rebuildRow();
    connect(&controller, &PanelContentController::rowChanged, this, [this] {
        rebuildRow();
        if (m_row)
            fadeIn(m_row);
    });
    connect(&controller, &PanelContentController::changed, this, &PanelContentView::refresh);
}

QString PanelContentView::elidedToTwoLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int secondStart = -1;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            secondStart = line.textStart();
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (secondStart < 0)
        return lines.join(u'\n');
    const QFontMetrics metrics(font);
    lines.append(metrics.elidedText(text.mid(secondStart).simplified(), Qt::ElideRight, width));
    return lines.join(u'\n');
}

void PanelContentView::rebuildRow()
{
    // The old row may hold the button whose press replaced it.
    if (m_row) {
        m_layout->removeWidget(m_row);
        m_row->hide();
        m_row->setParent(nullptr);
        m_row->deleteLater();
    }
    m_meters.clear();
    switch (m_controller.row()) {
    case PanelContentController::Row::prompt:
        m_row = promptRow();
        break;
    case PanelContentController::Row::countdown:
        m_row = countdownRow();
        break;
    case PanelContentController::Row::recording:
        m_row = recordingRow();
        break;
    }
    m_row->setObjectName(m_controller.stateIdentifier());
    m_layout->insertWidget(0, m_row);
    m_row->show();
    refresh();
    updateGeometry();
}

void PanelContentView::refresh()
{
    const QString notice = m_controller.microphoneNotice();
    m_microphoneNotice->setText(notice);
    m_microphoneNotice->setAccessibleName(notice);
    m_microphoneNotice->setVisible(!notice.isEmpty());
    m_progressBar->setVisible(m_controller.showsProgressBar());
    m_progressBar->update();
    if (m_countdown)
        m_countdown->setText(m_controller.countdownText());
    if (m_elapsed) {
        m_elapsed->setText(m_controller.elapsedTime());
        QPalette palette = m_elapsed->palette();
        QColor text = this->palette().color(QPalette::WindowText);
        text.setAlphaF(m_controller.elapsedTimeDimmed() ? 0.5 : 1.0);
        palette.setColor(QPalette::WindowText, text);
        m_elapsed->setPalette(palette);
    }
    if (m_pause) {
        const bool paused = m_controller.recordingState().kind == Recording::State::paused;
        m_pause->setIcon(QIcon(Styles::tintedSymbol(
            m_controller.pauseSymbol(), QColor(Qt::red), 16, devicePixelRatioF(), style())));
        m_pause->setAccessibleName(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    }
    for (const auto& meter : std::as_const(m_meters))
        if (meter)
            meter->setState(m_controller.recordingState().kind);
}

QWidget* PanelContentView::promptRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(8);
    const auto& meeting = m_controller.meetingContext();
    if (meeting) {
        layout->addSpacing(10);
        auto* icon = new QLabel(row);
        icon->setPixmap(symbol(m_controller.meetingIconName(), this).pixmap(QSize(18, 18), devicePixelRatioF()));
        icon->setFixedSize(18, 18);
        icon->setAccessibleName(meeting->meetingService.value_or(QStringLiteral("calendar")));
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        const QFont headline = weighted(font(), QFont::Bold);
        auto* title = plainLabel(elidedToTwoLines(meeting->title, headline, titleWidth), row);
        title->setObjectName(QStringLiteral("meetingTitle"));
        title->setAccessibleName(meeting->title);
        title->setFont(headline);
        title->setMaximumWidth(titleWidth);
        texts->addWidget(title);
        auto* times = plainLabel(m_controller.meetingTimes(), row);
        times->setObjectName(QStringLiteral("meetingTimes"));
        times->setForegroundRole(QPalette::PlaceholderText);
        times->setMaximumWidth(titleWidth);
        texts->addWidget(times);
        layout->addLayout(texts);
    } else {
        layout->addSpacing(12);
        auto* question = plainLabel(QStringLiteral("Do you want to record?"), row);
        question->setFont(weighted(font(), QFont::Bold));
        layout->addWidget(question);
    }
    layout->addStretch();
    auto* record = new Styles::StyledButton(QStringLiteral("Record"), Styles::CustomDarkRedButtonStyle{}, row);
    record->setObjectName(QStringLiteral("record"));
    connect(record, &QAbstractButton::clicked, &m_controller, &PanelContentController::record);
    layout->addWidget(record);
    if (!meeting) {
        auto* more = new Styles::StyledMenuButton(QString(), Styles::CustomGrayButtonMenuStyle{}, row);
        more->setIcon(symbol(QStringLiteral("ellipsis.circle"), this));
        more->setAccessibleName(QStringLiteral("More"));
        auto* menu = new QMenu(more);
        menu->addAction(QStringLiteral("Don't show again"), &m_controller, &PanelContentController::dontShowAgain);
        more->setMenu(menu);
        layout->addWidget(more);
    }
    auto* close = new QToolButton(row);
    close->setObjectName(QStringLiteral("close"));
    close->setIcon(symbol(QStringLiteral("xmark"), this));
    close->setAccessibleName(QStringLiteral("Close"));
    close->setAutoRaise(true);
    close->setFixedHeight(28);
    close->setFocusPolicy(Qt::NoFocus);
    connect(close, &QAbstractButton::clicked, &m_controller, &PanelContentController::close);
    layout->addWidget(close);
    layout->addSpacing(10);
    return row;
}

QWidget* PanelContentView::countdownRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 16, 8);
    layout->setSpacing(0);
    const QFont semibold = weighted(font(), QFont::DemiBold);
    auto* lead = plainLabel(QStringLiteral("Starting recording in "), row);
    lead->setFont(semibold);
    layout->addWidget(lead);
    QFont digits = semibold;
    m_countdown = plainLabel(m_controller.countdownText(), row);
    m_countdown->setObjectName(QStringLiteral("countdown"));
    m_countdown->setFont(digits);
    layout->addWidget(m_countdown);
    layout->addSpacing(8);
    layout->addStretch();
    auto* cancel = new Styles::StyledButton(QStringLiteral("Cancel"), Styles::CustomDarkRedButtonStyle{}, row);
    connect(cancel, &QAbstractButton::clicked, &m_controller, &PanelContentController::cancelCountdown);
    layout->addWidget(cancel);
    return row;
}

QWidget* PanelContentView::recordingRow()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    Recording::Manager* recorder = m_controller.recorder();
    if (m_controller.showsLevels() && recorder) {
        auto* meters = new QVBoxLayout;
        meters->setSpacing(2);
        auto* mic = new MiniAudioLevelView(recorder->micLevelsListener(), m_controller.microphoneMeterEnabled(), row);
        mic->setToolTip(QStringLiteral("Microphone levels"));
        mic->setAccessibleName(QStringLiteral("Microphone levels"));
        meters->addWidget(mic);
        m_meters.append(mic);
        if (m_controller.showsSystemMeter()) {
            auto* system = new MiniAudioLevelView(recorder->systemLevelsListener(), true, row);
            system->setToolTip(QStringLiteral("System audio levels"));
            system->setAccessibleName(QStringLiteral("System audio levels"));
            meters->addWidget(system);
            m_meters.append(system);
        }
        layout->addLayout(meters);
    }
    m_elapsed = plainLabel(m_controller.elapsedTime(), row);
    m_elapsed->setObjectName(QStringLiteral("elapsedTime"));
    QFont digits = weighted(font(), QFont::DemiBold);
    m_elapsed->setFont(digits);
    m_elapsed->setContentsMargins(5, 0, 5, 0);
    layout->addWidget(m_elapsed);
    m_pause = new Styles::StyledButton(Styles::CustomGrayButtonStyle{}, row);
    m_pause->setObjectName(QStringLiteral("pause"));
    m_pause->setIconSize(QSize(16, 16));
    connect(m_pause, &QAbstractButton::clicked, &m_controller, &PanelContentController::togglePause);
    layout->addWidget(m_pause);
    auto* remove = new Styles::StyledButton(Styles::CustomGrayButtonStyle{}, row);
    remove->setObjectName(QStringLiteral("delete"));
    remove->setIcon(symbol(QStringLiteral("trash"), this));
    remove->setIconSize(QSize(16, 16));
    remove->setAccessibleName(QStringLiteral("Delete"));
    connect(remove, &QAbstractButton::clicked, &m_controller, &PanelContentController::deleteRecording);
    layout->addWidget(remove);
    auto* done = new Styles::StyledButton(QStringLiteral("Done"), Styles::CustomDarkRedButtonStyle{}, row);
    done->setObjectName(QStringLiteral("done"));
    connect(done, &QAbstractButton::clicked, &m_controller, &PanelContentController::done);
    layout->addWidget(done);
    auto* grip = new QLabel(row);
    grip->setPixmap(
        symbol(QStringLiteral("custom.line.3.horizontal.circle.fill"), this).pixmap(QSize(20, 20), devicePixelRatioF()));
    grip->setFixedHeight(28);
    // Presses on it reach the window, which moves.
    grip->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(grip);
    return row;
}

} // namespace MeetingRecording
