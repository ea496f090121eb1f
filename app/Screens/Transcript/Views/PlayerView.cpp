#include "Screens/Transcript/Views/PlayerView.h"

#include "Screens/Transcript/Views/PlayerProgressView.h"
#include "Screens/Transcript/Views/VolumeSliderView/VolumeSliderView.h"

#include "Screens/Transcript/Models/PlayerControl.h"
#include "Views/Components/HoverableBackground.h"
#include "Views/Styles/Symbols.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace TranscriptView {

namespace {

constexpr double barRadius = 5;
constexpr double hoverRadius = 16;
constexpr int bubbleLift = 45;
constexpr int bubbleInset = 40;

QColor hoverColor()
{
    return Styles::paint(Styles::PlatformColor::systemGray, 0.15).resolve(Styles::Appearance::light, QPalette());
}

QGraphicsDropShadowEffect* barShadow(QObject* parent)
{
    auto* shadow = new QGraphicsDropShadowEffect(parent);
    shadow->setColor(QColor(0, 0, 0, 84));
    shadow->setBlurRadius(4);
    shadow->setOffset(1, 1);
    return shadow;
}

// The person drawn over the next-speaker arrow when the desktop theme has
// no picture of one.
void drawPerson(QPainter& painter, const QRectF& box, const QColor& color)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double w = box.width();
    painter.drawEllipse(QRectF(box.left() + w * 0.3, box.top(), w * 0.4, w * 0.4));
    painter.drawChord(QRectF(box.left() + w * 0.1, box.top() + w * 0.5, w * 0.8, w * 0.9), 0, 180 * 16);
}

// An icon-only button: the symbol at `iconSize` with `padding` on every
// side, in an optional fixed frame.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(int iconSize, int padding, QWidget* parent)
        : QAbstractButton(parent)
        , m_iconSize(iconSize)
        , m_padding(padding)
    {
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
    }

    void setSymbol(const QString& symbol)
    {
        if (symbol == m_symbol)
            return;
        m_symbol = symbol;
        setProperty("symbol", symbol);
        setIcon(Styles::symbolIcon(symbol, style()));
        update();
    }
    const QString& symbol() const { return m_symbol; }
    void setPersonBadge(bool badge) { m_personBadge = badge; }

    QSize sizeHint() const override { return {m_iconSize + 2 * m_padding, m_iconSize + 2 * m_padding}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect box(
            (width() - m_iconSize) / 2, (height() - m_iconSize) / 2, m_iconSize, m_iconSize);
        if (isEnabled() && !icon().isNull())
            icon().paint(&painter, box, Qt::AlignCenter, QIcon::Normal);
        else if (!icon().isNull())
            icon().paint(&painter, box, Qt::AlignCenter, QIcon::Disabled);
        if (m_personBadge) {
            QColor color = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
            const double badge = m_iconSize / 2.0;
            drawPerson(painter, QRectF(box.center().x() - badge / 2 + 0.5, box.center().y() - badge / 2 + 1, badge, badge),
                color);
        }
    }

private:
    QString m_symbol;
    const int m_iconSize;
    const int m_padding;
    bool m_personBadge = false;
};

// The speed label on its grey rounded rectangle.
class SpeedButton : public QAbstractButton {
public:
    explicit SpeedButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setFocusPolicy(Qt::NoFocus);
        setFixedWidth(35);
        setMinimumHeight(24);
        QFont small = font();
        small.setPixelSize(11);
        small.setWeight(QFont::Medium);
        setFont(small);
    }
    QSize sizeHint() const override { return {35, 24}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Styles::Appearance appearance = Styles::appearanceOf(palette());
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, Styles::paint(Styles::PlatformColor::systemGray, 0.15).resolve(appearance, palette()));
        painter.setPen(Styles::paint(Styles::PlatformColor::secondaryLabel).resolve(appearance, palette()));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Floats above the bar: one line of plain text on a rounded card.
class Bubble : public QLabel {
public:
    explicit Bubble(QWidget* parent)
        : QLabel(parent)
    {
        setObjectName(QStringLiteral("PlayerBubble"));
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setContentsMargins(10, 6, 10, 6);
        setGraphicsEffect(barShadow(this));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 4, 4);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

// Covers the bar while the player has an error: it takes every click and
// explains the error while the pointer is over it.
class ErrorLayer : public QWidget {
public:
    explicit ErrorLayer(PlayerView& bar)
        : QWidget(&bar)
        , m_bar(bar)
    {
        setObjectName(QStringLiteral("PlayerErrorLayer"));
        setAttribute(Qt::WA_Hover);
        setAccessibleName(PlayerBar::errorMessage());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.7f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), barRadius, barRadius);
        painter.fillPath(shape, material);
    }
    void enterEvent(QEnterEvent*) override { m_bar.setErrorTooltipShown(true); }
    void leaveEvent(QEvent*) override { m_bar.setErrorTooltipShown(false); }
    void hideEvent(QHideEvent*) override { m_bar.setErrorTooltipShown(false); }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    PlayerView& m_bar;
};

const Styles::DynamicColorShapeStyle PlayerView::playerBackground{QColor(0xF5, 0xF5, 0xF5), QColor(0x36, 0x36, 0x36)};

PlayerView::PlayerView(PlayerControl* player, Model::TranscriptPtr transcript,
    QPointer<SettingsSections::Transcript> settings, QWidget* parent)
    : QWidget(parent)
    , m_bar(std::make_unique<PlayerBar>(player, std::move(transcript)))
{
    setObjectName(QStringLiteral("PlayerView"));
    setAccessibleName(tr("Player"));
    setAttribute(Qt::WA_Hover);

    auto* backward = new SymbolButton(18, 4, this);
    backward->setSymbol(QStringLiteral("gobackward.15"));
    backward->setAccessibleName(tr("Go back 15 seconds"));
    m_backward = backward;
    auto* play = new SymbolButton(22, 4, this);
    play->setFixedSize(30, 30);
    m_play = play;
    auto* forward = new SymbolButton(18, 4, this);
    forward->setSymbol(QStringLiteral("goforward.30"));
    forward->setAccessibleName(tr("Go forward 30 seconds"));
    m_forward = forward;
    auto* next = new SymbolButton(18, 4, this);
    next->setSymbol(QStringLiteral("goforward"));
    next->setPersonBadge(true);
    next->setAccessibleName(tr("Skip to the next speaker"));
    m_nextSpeaker = next;
    auto* volume = new SymbolButton(16, 4, this);
    volume->setFixedSize(30, 30);
    volume->setAccessibleName(tr("Volume"));
    m_volume = volume;
    m_speed = new SpeedButton(this);
    m_speed->setAccessibleName(tr("Playback speed"));
    m_speed->setToolTip(tr("Playback speed"));
    m_speed->setContextMenuPolicy(Qt::CustomContextMenu);
    for (QAbstractButton* button : {m_backward, m_play, m_forward, m_nextSpeaker, m_volume})
        hoverBackgroundEffect(button, hoverRadius, hoverColor());

    m_progress = new PlayerProgressView(std::move(settings), 6, this);
    m_elapsed = new QLabel(this);
    m_remaining = new QLabel(this);
    m_elapsed->setObjectName(QStringLiteral("ElapsedTime"));
    m_remaining->setObjectName(QStringLiteral("RemainingTime"));
    m_elapsed->setAccessibleName(tr("Elapsed time"));
    m_remaining->setAccessibleName(tr("Remaining time"));
    for (QLabel* label : {m_elapsed, m_remaining}) {
        label->setTextFormat(Qt::PlainText);
        QFont caption = label->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        label->setFont(caption);
        label->setForegroundRole(QPalette::PlaceholderText);
        label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // Between the times, so playing without a sound device is not taken
    // for a fault of the file.
    m_notice = new QLabel(this);
    m_notice->setObjectName(QStringLiteral("OutputNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setFont(m_elapsed->font());
    m_notice->setForegroundRole(QPalette::PlaceholderText);
    m_notice->setAlignment(Qt::AlignCenter);
    m_notice->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_notice->hide();
    m_elapsed->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_remaining->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    const auto addPadded = [row](QWidget* widget, int left, int right) {
        row->addSpacing(left);
        row->addWidget(widget, 0, Qt::AlignVCenter);
        row->addSpacing(right);
    };
    addPadded(m_backward, 2, 2);
    addPadded(m_play, 2, 2);
    addPadded(m_forward, 2, 2);
    addPadded(m_nextSpeaker, 2, 6);
    auto* progress = new QVBoxLayout;
    progress->setContentsMargins(6, 0, 6, 0);
    progress->setSpacing(0);
    progress->addWidget(m_progress);
    progress->addSpacing(4);
    auto* times = new QHBoxLayout;
    times->setContentsMargins(0, 0, 0, 0);
    times->setSpacing(0);
    times->addWidget(m_elapsed);
    times->addWidget(m_notice, 2);
    times->addWidget(m_remaining);
    progress->addLayout(times);
    row->addLayout(progress, 1);
    // 35 wide with 4 on each side.
    addPadded(m_volume, 4 + 1, 4);
    addPadded(m_speed, 6, 6);

    m_errorLayer = new ErrorLayer(*this);
    m_errorLayer->hide();
    setGraphicsEffect(barShadow(this));

    connect(m_backward, &QAbstractButton::clicked, m_bar.get(), &PlayerBar::goBackward);
    connect(m_play, &QAbstractButton::clicked, m_bar.get(), &PlayerBar::togglePlayback);
    connect(m_forward, &QAbstractButton::clicked, m_bar.get(), &PlayerBar::goForward);
    connect(m_nextSpeaker, &QAbstractButton::clicked, m_bar.get(), &PlayerBar::skipToNextSpeaker);
    connect(m_volume, &QAbstractButton::clicked, this, &PlayerView::toggleVolumePopover);
    connect(m_speed, &QAbstractButton::clicked, m_bar.get(), &PlayerBar::cycleSpeed);
    connect(m_speed, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        fillSpeedMenu(menu);
        menu.exec(m_speed->mapToGlobal(at));
    });
    connect(m_progress, &PlayerProgressView::seekRequested, m_bar.get(), &PlayerBar::handleSeek);
    connect(m_bar.get(), &PlayerBar::changed, this, &PlayerView::refresh);
    refresh();
}

PlayerView::~PlayerView()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
    delete m_bubble;
    delete m_volumePopover;
}

void PlayerView::setHoveredSegment(Model::VisibleSegmentPtr segment)
{
    m_bar->setHoveredSegment(std::move(segment));
}

void PlayerView::fillSpeedMenu(QMenu& menu)
{
    for (const PlayerBar::PlaybackSpeed speed : PlayerBar::allSpeeds) {
        const bool normal = speed == PlayerBar::PlaybackSpeed::normal;
        if (normal)
            menu.addSeparator();
        menu.addAction(PlayerBar::menuTitle(speed), this, [this, speed] { m_bar->chooseSpeed(speed); });
        if (normal)
            menu.addSeparator();
    }
}

void PlayerView::refresh()
{
    PlayerControl* player = m_bar->player();
    const bool playing = player && player->isPlaying();
    auto* play = static_cast<SymbolButton*>(m_play);
    play->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    play->setAccessibleName(playing ? tr("Pause") : tr("Play"));

    // The texts also as descriptions, so assistive technology reads the
    // times under the labels' fixed names.
    m_elapsed->setText(m_bar->elapsedText());
    m_elapsed->setAccessibleDescription(m_elapsed->text());
    m_remaining->setText(m_bar->remainingText());
    m_remaining->setAccessibleDescription(m_remaining->text());
    m_progress->setCurrentProgress(player ? player->currentProgress() : 0.0);
    const QString notice = player ? player->outputNotice() : QString();
    if (notice != m_notice->text()) {
        m_notice->setText(notice);
        m_notice->setToolTip(notice);
        m_notice->setAccessibleName(notice);
        m_notice->setVisible(!notice.isEmpty());
    }
    m_progress->setHoveredSegmentStart(m_bar->hoveredSegmentStart());

    const bool speakers = m_bar->hasEnoughSpeakers();
    m_nextSpeaker->setEnabled(speakers);
    m_nextSpeaker->setToolTip(speakers ? tr("Skip to the next speaker") : m_bar->nextSpeakerHelp());

    static_cast<SymbolButton*>(m_volume)->setSymbol(m_bar->volumeSymbol());
    m_speed->setText(PlayerBar::buttonLabel(m_bar->speed()));
    if (m_volumePopover) {
        if (auto* slider = m_volumePopover->findChild<Views::VolumeSliderView*>())
            slider->refresh();
    }

    const bool failed = m_bar->error().has_value();
    if (failed != m_errorLayer->isVisible()) {
        m_errorLayer->setGeometry(rect());
        m_errorLayer->setVisible(failed);
        m_errorLayer->raise();
    }
    refreshBubble();
}

void PlayerView::setErrorTooltipShown(bool shown)
{
    if (shown == m_showErrorTooltip)
        return;
    m_showErrorTooltip = shown;
    refreshBubble();
}

void PlayerView::refreshBubble()
{
    std::optional<QString> text;
    if (m_showErrorTooltip && m_bar->error())
        text = PlayerBar::errorMessage();
    else
        text = m_bar->previewText();
    QWidget* host = parentWidget() ? parentWidget() : this;
    if (m_bubble && m_bubble->parentWidget() != host)
        delete m_bubble;
    if (!text || !isVisible()) {
        if (m_bubble)
            m_bubble->hide();
        return;
    }
    if (!m_bubble)
        m_bubble = new Bubble(host);
    const int available = std::max(0, width() - 2 * bubbleInset);
    m_bubble->setText(m_bubble->fontMetrics().elidedText(*text, Qt::ElideRight, std::max(0, available - 20)));
    m_bubble->adjustSize();
    const QPoint topLeft = host == this ? QPoint(0, 0) : pos();
    const int x = topLeft.x() + (width() - m_bubble->width()) / 2;
    m_bubble->move(x, topLeft.y() - bubbleLift + 6);
    m_bubble->show();
    m_bubble->raise();
}

void PlayerView::toggleVolumePopover()
{
    m_bar->volumeClicked();
    if (m_volumePopover) {
        m_volumePopover->close();
        return;
    }
    auto* popover = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
    popover->setObjectName(QStringLiteral("VolumePopover"));
    popover->setAttribute(Qt::WA_DeleteOnClose);
    // A click on the volume button closes the popover and no more.
    popover->setAttribute(Qt::WA_NoMouseReplay);
    QPalette background = popover->palette();
    background.setColor(
        QPalette::Window, playerBackground.resolve(Styles::appearanceOf(palette())));
    popover->setPalette(background);
    popover->setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(popover);
    layout->setContentsMargins(8, 8, 8, 8);
    PlayerControl* player = m_bar->player();
    QPointer<PlayerControl> guarded(player);
    layout->addWidget(new Views::VolumeSliderView(
        {[guarded] { return guarded ? double(guarded->volume()) : 1.0; },
            [guarded](double value) {
                if (guarded)
                    guarded->setVolume(float(value));
            }},
        popover));
    popover->adjustSize();
    const QPoint below = m_volume->mapToGlobal(QPoint(m_volume->width() / 2, m_volume->height()));
    popover->move(below.x() - popover->width() / 2, below.y() + 4);
    m_volumePopover = popover;
    popover->show();
}

void PlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), barRadius, barRadius);
    painter.fillPath(shape, playerBackground.resolve(Styles::appearanceOf(palette())));
}

void PlayerView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_errorLayer->setGeometry(rect());
    refreshBubble();
}

void PlayerView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    refreshBubble();
}

void PlayerView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_filtering) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    refreshBubble();
}

void PlayerView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_bubble)
        m_bubble->hide();
}

bool PlayerView::takesSpace(QObject* watched, QEvent* event) const
{
    const auto* key = static_cast<QKeyEvent*>(event);
    Qt::KeyboardModifiers modifiers = key->modifiers();
    modifiers.setFlag(Qt::KeypadModifier, false);
    if (key->key() != Qt::Key_Space || modifiers != Qt::NoModifier)
        return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != window() || !isVisible())
        return false;
    // Only the copy sent to the focus (or to the window without one); the
    // copies a press makes while it climbs to the parents are not new keys.
    QWidget* focus = QApplication::focusWidget();
    if (focus ? target != focus : target != window())
        return false;
    // A text input types its space.
    return !(focus && focus->inputMethodQuery(Qt::ImEnabled).toBool());
}

bool PlayerView::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress && m_tookSpace && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        m_tookSpace = false;
        return true;
    }
    if (type != QEvent::ShortcutOverride || !takesSpace(watched, event))
        return false;
    // Taken ahead of the window's shortcuts, so a menu item on the same key
    // neither competes with the bar nor makes the key ambiguous.
    event->accept();
    m_tookSpace = true;
    if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
        m_bar->togglePlayback();
    return true;
}

} // namespace TranscriptView
