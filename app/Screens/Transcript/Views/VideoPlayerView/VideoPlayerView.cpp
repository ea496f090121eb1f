/*
 * Draws the player's current video frame and lays playback controls and subtitles over it. The
 * widgets hold no playback state: a click calls the MediaPlayer, whose change signals come back to
 * syncFromPlayer(), which rewrites icons, labels and enabled states. Pointer movement over the
 * view or its children shows the controls and restarts a timer that hides them again. A change to
 * the subtitle, the controls' visibility or the size ends in layoutOverlays(), which places the
 * overlay, corner button and subtitle box by hand. The player is held by reference and must
 * outlive the view.
 */
#include "Screens/Transcript/Views/VideoPlayerView/VideoPlayerView.h"

#include "Services/MediaPlayer/MediaPlayer.h"
#include "Utilities/Analytics/Analytics.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace Views {

namespace {

// Time without pointer movement, in milliseconds, after which the controls hide.
constexpr int kHideAfterMs = 3000;

// The timer used when the constructor is given none. It holds a single pending callback.
class QtInactivityTimer : public VideoPlayerView::InactivityTimer {
public:
    QtInactivityTimer() { m_timer.setSingleShot(true); }
    void start(int milliseconds, std::function<void()> fire) override
    {
        // Drops the callback of the previous start(). Otherwise connections would pile up and one
        // timeout would run all the earlier callbacks too.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, [fire = std::move(fire)] { fire(); });
        m_timer.start(milliseconds);
    }
    void cancel() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

// Builds a flat white button. The symbol name is kept as a dynamic property, while the picture
// comes from the icon theme, with the fallback text standing in when the theme has no such icon.
// Buttons created with empty strings get their look from the first syncFromPlayer().
QToolButton* overlayButton(const QString& symbol, const QString& themeIcon, const QString& fallback, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setProperty("symbol", symbol);
    button->setIcon(QIcon::fromTheme(themeIcon));
    if (button->icon().isNull())
        button->setText(fallback);
    button->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; background: transparent; }"));
    return button;
}

void setSymbol(QToolButton* button, const QString& symbol, const QString& themeIcon, const QString& fallback)
{
    button->setProperty("symbol", symbol);
    button->setIcon(QIcon::fromTheme(themeIcon));
    // The text is cleared when an icon is found, so a fallback from an earlier state does not
    // linger.
    button->setText(button->icon().isNull() ? fallback : QString());
}

// Turns a pointer position into a share from 0 to 1. For a width of 200, x 50 gives 0.25, x 300
// gives 1 and x -5 gives 0, so a drag beyond an end stays at that end. A width of zero gives 0
// instead of dividing by it.
double fractionOf(double x, double width)
{
    return width > 0 ? std::max(std::min(x / width, 1.0), 0.0) : 0.0;
}

// The thin bar of the playback position: hovering past the position shows
// where a click would land; a press and every drag movement seek.
class ProgressBar : public QWidget {
public:
    ProgressBar(MediaPlayer& player, QWidget* parent)
        : QWidget(parent)
        , m_player(player)
    {
        // Without tracking, moves arrive only while a button is held and the hover preview would
        // not follow the pointer.
        setMouseTracking(true);
        setFixedHeight(20);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    std::optional<double> hoverProgress() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const QRectF track(0, (height() - 4) / 2.0, w, 4);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(0, 0, w, height()), 2, 2);
        painter.setClipPath(clip);
        painter.fillRect(track, QColor(255, 255, 255, 77));
        const double progress = std::clamp(m_player.currentProgress(), 0.0, 1.0);
        // The preview is drawn from the left edge and the played part then covers its start. With
        // width 400, position 0.4 and hover 0.6, the preview fills 0 to 240 and white covers 0 to
        // 160, leaving 160 to 240 half bright.
        if (m_hover && *m_hover > progress)
            painter.fillRect(QRectF(0, track.top(), *m_hover * w, 4), QColor(255, 255, 255, 128));
        painter.fillRect(QRectF(0, track.top(), progress * w, 4), Qt::white);
        // The knob's right edge marks the position, so at the end of the media the knob still lies
        // inside the bar: at width 400 it spans 388 to 400.
        const double knobRight = progress * w;
        painter.setPen(Qt::NoPen);
        // The dark circle, one pixel lower, is the knob's shadow and has to be painted before the
        // white one.
        painter.setBrush(QColor(0, 0, 0, 77));
        painter.drawEllipse(QRectF(knobRight - 12, height() / 2.0 - 5, 12, 12));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(knobRight - 12, height() / 2.0 - 6, 12, 12));
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        m_hover = fractionOf(event->position().x(), width());
        if (event->buttons() & Qt::LeftButton)
            m_player.seekToProgress(*m_hover);
        update();
    }
    // The event stays accepted because the base handler is not called. It therefore does not
    // travel up to the view, where a left press would toggle playback or move the detached window.
    void mousePressEvent(QMouseEvent* event) override
    {
        m_player.seekToProgress(fractionOf(event->position().x(), width()));
        update();
    }
    void leaveEvent(QEvent*) override
    {
        m_hover.reset();
        update();
    }

private:
    MediaPlayer& m_player;
    std::optional<double> m_hover;
};

// The small slider beside the volume button: 0 to 1 across its width.
class CustomVolumeSlider : public QWidget {
public:
    CustomVolumeSlider(MediaPlayer& player, QWidget* parent)
        : QWidget(parent)
        , m_player(player)
    {
        setFixedSize(80, 20);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double w = width();
        const double y = (height() - 4) / 2.0;
        painter.fillRect(QRectF(0, y, w, 4), QColor(255, 255, 255, 77));
        // The fill follows the player's volume at paint time, so 0.5 fills 40 of the 80 pixels. A
        // change made elsewhere shows once syncFromPlayer() asks for a repaint.
        const double filled = w * m_player.volume();
        painter.fillRect(QRectF(0, y, filled, 4), Qt::white);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(filled - 12, height() / 2.0 - 6, 12, 12));
    }
    void mousePressEvent(QMouseEvent* event) override { set(event->position().x()); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            set(event->position().x());
    }

private:
    // The position is clamped by fractionOf(), so dragging past the left end gives 0, which the
    // rest of the view treats as muted.
    void set(double x)
    {
        m_player.setVolume(static_cast<float>(fractionOf(x, width())));
        update();
    }

    MediaPlayer& m_player;
};

} // namespace

// The order matters: nextSpeed() steps through this list and the speed menu lists its entries in
// the same order. A new speed must be added here as well as in rawValue() and label().
const QList<VideoPlayerView::PlaybackSpeed>& VideoPlayerView::allSpeeds()
{
    static const QList<PlaybackSpeed> speeds{PlaybackSpeed::half, PlaybackSpeed::slightlySlower, PlaybackSpeed::normal,
        PlaybackSpeed::slightlyFaster, PlaybackSpeed::faster, PlaybackSpeed::muchFaster, PlaybackSpeed::doubleSpeed};
    return speeds;
}

// These rates are all exact in binary floating point, which lets speedFor() compare with ==. A
// rate such as 1.1 would be less dependable there after a conversion.
float VideoPlayerView::rawValue(PlaybackSpeed speed)
{
    switch (speed) {
    case PlaybackSpeed::half: return 0.5f;
    case PlaybackSpeed::slightlySlower: return 0.75f;
    case PlaybackSpeed::normal: return 1.0f;
    case PlaybackSpeed::slightlyFaster: return 1.25f;
    case PlaybackSpeed::faster: return 1.5f;
    case PlaybackSpeed::muchFaster: return 1.75f;
    case PlaybackSpeed::doubleSpeed: return 2.0f;
    }
    return 1.0f;
}

QString VideoPlayerView::label(PlaybackSpeed speed)
{
    switch (speed) {
    case PlaybackSpeed::half: return QStringLiteral("0.5×");
    case PlaybackSpeed::slightlySlower: return QStringLiteral("0.7×");
    case PlaybackSpeed::normal: return QStringLiteral("1×");
    case PlaybackSpeed::slightlyFaster: return QStringLiteral("1.2×");
    case PlaybackSpeed::faster: return QStringLiteral("1.5×");
    case PlaybackSpeed::muchFaster: return QStringLiteral("1.7×");
    case PlaybackSpeed::doubleSpeed: return QStringLiteral("2×");
    }
    return QStringLiteral("1×");
}

QString VideoPlayerView::menuLabel(PlaybackSpeed speed)
{
    return speed == PlaybackSpeed::normal ? QStringLiteral("Normal      ") : label(speed);
}

// Needs an exact match; a player rate outside the list, such as 1.1, gives no speed and leaves the
// caller to pick a default.
std::optional<VideoPlayerView::PlaybackSpeed> VideoPlayerView::speedFor(float rate)
{
    for (PlaybackSpeed speed : allSpeeds())
        if (rawValue(speed) == rate)
            return speed;
    return std::nullopt;
}

// Steps to the next faster speed and wraps at the end: 2.0 is index 6 of 7, and (6 + 1) % 7 is 0,
// so 0.5 follows. A rate that is not in the list counts as normal, so 1.25 comes next.
VideoPlayerView::PlaybackSpeed VideoPlayerView::nextSpeed(float rate)
{
    const PlaybackSpeed current = speedFor(rate).value_or(PlaybackSpeed::normal);
    const auto& speeds = allSpeeds();
    return speeds[(speeds.indexOf(current) + 1) % speeds.size()];
}

// Both ends are inclusive and the first match in list order wins. With segments of 1000 to 2000
// and 2000 to 3000 milliseconds, second 2.0 still shows the first. A time in a gap gives an empty
// string, which hides the box.
QString VideoPlayerView::subtitleAt(const QList<SubtitleSegment>& segments, double seconds)
{
    for (const SubtitleSegment& segment : segments) {
        const double start = static_cast<double>(segment.startMillis) / 1000.0;
        const double end = static_cast<double>(segment.endMillis) / 1000.0;
        if (start <= seconds && seconds <= end)
            return segment.text;
    }
    return {};
}

// A fingerprint of ids and texts by which setTranscript() notices a change. Times are not part of
// it; a transcript that differs just in times is still stored, and its new times count from the
// next lookup.
QString VideoPlayerView::transcriptKey(const QList<SubtitleSegment>& segments)
{
    QString key;
    for (const SubtitleSegment& segment : segments)
        key += segment.id + QLatin1Char(':') + segment.text;
    return key;
}

QString VideoPlayerView::timeLabel(double position, std::optional<double> duration)
{
    const double total = duration.value_or(0.0);
    // One decision covers both halves, so they have the same form: position 65 with duration 3700
    // reads "0:01:05 / 1:01:40", while 65 with 125 reads "01:05 / 02:05". An unknown duration
    // counts as 0.
    const bool hours = position >= 3600 || (duration && total >= 3600);
    auto format = [hours](double seconds) {
        // This check has to come before the cast, since converting a NaN or infinite value to an
        // integer is undefined.
        if (!std::isfinite(seconds) || seconds < 0)
            return QStringLiteral("00:00");
        const auto whole = static_cast<qint64>(seconds);
        const qint64 h = whole / 3600;
        const qint64 m = (whole / 60) % 60;
        const qint64 s = whole % 60;
        if (hours)
            return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
        return QStringLiteral("%1:%2").arg(whole / 60, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    };
    return format(position) + QStringLiteral(" / ") + format(total);
}

// The limits are exclusive from below: 0 is muted, 0.2 has one wave, 0.5 has two, and 0.66 or more
// has three.
QString VideoPlayerView::volumeIcon(float volume)
{
    if (volume == 0)
        return QStringLiteral("speaker.slash.fill");
    if (volume < 0.33f)
        return QStringLiteral("speaker.wave.1.fill");
    if (volume < 0.66f)
        return QStringLiteral("speaker.wave.2.fill");
    return QStringLiteral("speaker.wave.3.fill");
}

VideoPlayerView::VideoPlayerView(MediaPlayer& player, bool isDetached, std::function<void()> toggleDetachedAction,
    QWidget* parent, std::unique_ptr<InactivityTimer> inactivityTimer)
    : QWidget(parent)
    , m_player(player)
    , m_isDetached(isDetached)
    , m_toggleDetached(std::move(toggleDetachedAction))
    , m_inactivityTimer(inactivityTimer ? std::move(inactivityTimer) : std::make_unique<QtInactivityTimer>())
{
    setMinimumSize(160, 120);
    setMouseTracking(true);
    // Tells Qt not to clear the background first, so paintEvent() must cover every pixel; its
    // black fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Must precede the connections and calls below, which use the widgets it creates without
    // checking them for null.
    buildControls();

    connect(&m_player, &MediaPlayer::videoFrameChanged, this, qOverload<>(&QWidget::update));
    // The subtitle is looked up here rather than in syncFromPlayer(), as it depends on the time
    // and the transcript but not on the other signals.
    connect(&m_player, &MediaPlayer::currentTimeChanged, this, [this] {
        updateCurrentSubtitle(m_player.currentTime());
        syncFromPlayer();
    });
    // The braced list works because these signals share one signature; a signal with different
    // arguments needs its own connect.
    for (auto signal : {&MediaPlayer::isPlayingChanged, &MediaPlayer::rateChanged, &MediaPlayer::volumeChanged,
             &MediaPlayer::showSubtitlesChanged, &MediaPlayer::durationChanged, &MediaPlayer::currentProgressChanged})
        connect(&m_player, signal, this, &VideoPlayerView::syncFromPlayer);
    updateCurrentSubtitle(m_player.currentTime());
    syncFromPlayer();
    // The controls start hidden and appear with the first pointer movement.
    setControlsShown(false);
}

VideoPlayerView::~VideoPlayerView() = default;

// Runs once, from the constructor. The overlay holds the progress bar above the row of controls;
// the corner button and the subtitle box are children of the view itself, so the subtitle stays
// visible when the overlay hides.
void VideoPlayerView::buildControls()
{
    m_overlay = new QWidget(this);
    m_overlay->setMouseTracking(true);
    m_overlay->setAttribute(Qt::WA_TranslucentBackground);
    auto* column = new QVBoxLayout(m_overlay);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    column->addStretch();
    m_progressBar = new ProgressBar(m_player, m_overlay);
    column->addWidget(m_progressBar);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(8, 0, 8, 0);
    m_timeLabel = new QLabel(m_overlay);
    m_timeLabel->setTextFormat(Qt::PlainText);
    QFont timeFont = m_timeLabel->font();
    timeFont.setPixelSize(12);
    timeFont.setStyleHint(QFont::Monospace);
    m_timeLabel->setFont(timeFont);
    m_timeLabel->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(m_timeLabel);
    row->addSpacing(12);

    auto* volumeRow = new QWidget(m_overlay);
    // eventFilter() finds this row by its object name to open and close the slider, so the two
    // strings must stay the same.
    volumeRow->setObjectName(QStringLiteral("volumeControl"));
    auto* volumeLayout = new QHBoxLayout(volumeRow);
    volumeLayout->setContentsMargins(0, 0, 0, 0);
    volumeLayout->setSpacing(8);
    m_volumeButton = overlayButton(QString(), QString(), QString(), volumeRow);
    m_volumeButton->setFixedSize(24, 24);
    m_volumeSlider = new CustomVolumeSlider(m_player, volumeRow);
    m_volumeSlider->hide();
    volumeLayout->addWidget(m_volumeButton);
    volumeLayout->addWidget(m_volumeSlider);
    volumeRow->installEventFilter(this);
    row->addWidget(volumeRow);
    row->addStretch();
    // Muting does not remember the level: from 0.4 one click goes to 0 and the next to full
    // volume.
    connect(m_volumeButton, &QAbstractButton::clicked, this,
        [this] { m_player.setVolume(m_player.volume() > 0 ? 0.0f : 1.0f); });

    m_backButton = overlayButton(QStringLiteral("gobackward.15"), QStringLiteral("media-seek-backward"), QStringLiteral("-15"), m_overlay);
    m_playButton = overlayButton(QStringLiteral("play.fill"), QStringLiteral("media-playback-start"), QStringLiteral("▶"), m_overlay);
    m_forwardButton = overlayButton(QStringLiteral("goforward.30"), QStringLiteral("media-seek-forward"), QStringLiteral("+30"), m_overlay);
    for (QToolButton* button : {m_backButton, m_playButton, m_forwardButton}) {
        button->setFixedSize(28, 28);
        row->addWidget(button);
        if (button != m_forwardButton)
            row->addSpacing(20);
    }
    // The player decides how far these jump; the 15 and 30 in the symbols and fallback texts are
    // display only and must agree with it.
    connect(m_backButton, &QAbstractButton::clicked, this, [this] { m_player.goBackward(); });
    connect(m_forwardButton, &QAbstractButton::clicked, this, [this] { m_player.goForward(); });
    connect(m_playButton, &QAbstractButton::clicked, this, &VideoPlayerView::togglePlayback);
    row->addStretch();

    m_speedButton = overlayButton(QString(), QString(), QString(), m_overlay);
    m_speedButton->setMinimumWidth(35);
    m_speedButton->setToolTip(QStringLiteral("Playback speed"));
    // With this policy a right click on the button emits the signal below instead of passing up to
    // the view's own context menu.
    m_speedButton->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_speedButton, &QAbstractButton::clicked, this, &VideoPlayerView::cycleSpeed);
    connect(m_speedButton, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // exec() returns after the menu closes, so a menu on the stack lives long enough. Normal
        // speed is set apart by a separator on either side.
        QMenu menu;
        for (PlaybackSpeed speed : allSpeeds()) {
            if (speed == PlaybackSpeed::normal)
                menu.addSeparator();
            menu.addAction(menuLabel(speed), this, [this, speed] { m_player.setRate(rawValue(speed)); });
            if (speed == PlaybackSpeed::normal)
                menu.addSeparator();
        }
        menu.exec(m_speedButton->mapToGlobal(at));
    });
    row->addWidget(m_speedButton);
    row->addSpacing(12);
    m_subtitleButton = overlayButton(QString(), QString(), QString(), m_overlay);
    connect(m_subtitleButton, &QAbstractButton::clicked, this, [this] { m_player.setShowSubtitles(!m_player.showSubtitles()); });
    row->addWidget(m_subtitleButton);
    column->addLayout(row);

    m_cornerButton = m_isDetached ? overlayButton(QStringLiteral("xmark"), QStringLiteral("window-close"), QStringLiteral("✕"), this)
                                  : overlayButton(QStringLiteral("pip.enter"), QStringLiteral("window-new"), QStringLiteral("⧉"), this);
    // The action may be empty, in which case a click does nothing.
    connect(m_cornerButton, &QAbstractButton::clicked, this, [this] {
        if (m_toggleDetached)
            m_toggleDetached();
    });

    m_subtitleBox = new QLabel(this);
    m_subtitleBox->setTextFormat(Qt::PlainText);
    m_subtitleBox->setWordWrap(true);
    m_subtitleBox->setAlignment(Qt::AlignCenter);
    // Clicks on the subtitle pass through to what lies beneath, so it does not block the picture.
    m_subtitleBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_subtitleBox->setStyleSheet(QStringLiteral(
        "QLabel { color: rgba(255,255,255,204); background: rgba(0,0,0,179); border-radius: 5px; padding: 8px; font-size: 16px; }"));
    m_subtitleBox->hide();

    // Has to come last, since it reaches just the widgets that exist by now, nested ones included.
    // Tracking and the filter let moves over a button or label count as activity; without them the
    // controls would hide under a moving pointer. The volume row already has the filter, and Qt
    // keeps a single entry for it.
    for (QWidget* child : findChildren<QWidget*>()) {
        child->setMouseTracking(true);
        child->installEventFilter(this);
    }
}

QAbstractButton* VideoPlayerView::playButton() const { return m_playButton; }
QAbstractButton* VideoPlayerView::speedButton() const { return m_speedButton; }
QAbstractButton* VideoPlayerView::subtitleButton() const { return m_subtitleButton; }
QAbstractButton* VideoPlayerView::volumeButton() const { return m_volumeButton; }
QAbstractButton* VideoPlayerView::cornerButton() const { return m_cornerButton; }

// No transcript and an empty one differ: nullopt disables the subtitle button and menu entry,
// while an empty list leaves them enabled. Both have an empty key, so switching between them skips
// the subtitle lookup, but syncFromPlayer() still runs and corrects the button.
void VideoPlayerView::setTranscript(std::optional<QList<SubtitleSegment>> segments)
{
    m_transcript = std::move(segments);
    const QString key = m_transcript ? transcriptKey(*m_transcript) : QString();
    if (key != m_transcriptKey) {
        m_transcriptKey = key;
        updateCurrentSubtitle(m_player.currentTime());
    }
    syncFromPlayer();
}

bool VideoPlayerView::subtitleBoxShown() const
{
    return m_player.showSubtitles() && !m_currentSubtitle.isEmpty();
}

// Setting the text is skipped while the same segment lasts. Visibility and layout are refreshed
// each time, because the box's size follows its text.
void VideoPlayerView::updateCurrentSubtitle(double seconds)
{
    const QString text = m_transcript ? subtitleAt(*m_transcript, seconds) : QString();
    if (text != m_currentSubtitle) {
        m_currentSubtitle = text;
        m_subtitleBox->setText(text);
    }
    m_subtitleBox->setVisible(subtitleBoxShown());
    layoutOverlays();
}

// Reads everything from the player, so it can run after any signal and in any order. It must not
// call the player's setters, or a change signal could lead straight back here.
void VideoPlayerView::syncFromPlayer()
{
    if (m_player.isPlaying())
        setSymbol(m_playButton, QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause"), QStringLiteral("❚❚"));
    else
        setSymbol(m_playButton, QStringLiteral("play.fill"), QStringLiteral("media-playback-start"), QStringLiteral("▶"));
    const auto speed = speedFor(m_player.rate());
    // A rate outside the list is shown as 1×, in line with nextSpeed(), which counts it as normal.
    m_speedButton->setText(speed ? label(*speed) : QStringLiteral("1×"));
    const bool subtitles = m_player.showSubtitles();
    setSymbol(m_subtitleButton, subtitles ? QStringLiteral("captions.bubble.fill") : QStringLiteral("captions.bubble"),
        QStringLiteral("media-view-subtitles-symbolic"), subtitles ? QStringLiteral("CC") : QStringLiteral("cc"));
    m_subtitleButton->setEnabled(m_transcript.has_value());
    const float volume = m_player.volume();
    setSymbol(m_volumeButton, volumeIcon(volume),
        volume == 0 ? QStringLiteral("audio-volume-muted") : QStringLiteral("audio-volume-high"),
        volume == 0 ? QStringLiteral("🔇") : QStringLiteral("🔊"));
    m_volumeButton->setToolTip(volume > 0 ? QStringLiteral("Mute") : QStringLiteral("Unmute"));
    m_timeLabel->setText(timeLabel(m_player.currentTime(), m_player.duration()));
    m_subtitleBox->setVisible(subtitleBoxShown());
    // The two bars read the player while painting, so a repaint is all they need.
    m_progressBar->update();
    m_volumeSlider->update();
}

// Every movement cancels the pending hide and starts the full 3 seconds again.
void VideoPlayerView::showControlsWithTimeout()
{
    m_inactivityTimer->cancel();
    setControlsShown(true);
    const QPointer<VideoPlayerView> guard(this);
    // The timer may be one passed in by the caller, so the callback makes no assumption about when
    // it runs: it checks that the view still exists and queues the hide onto the view's event
    // loop, where the check is repeated.
    m_inactivityTimer->start(kHideAfterMs, [guard] {
        if (guard)
            QMetaObject::invokeMethod(guard, [guard] {
                if (guard)
                    guard->setControlsShown(false);
            }, Qt::QueuedConnection);
    });
}

void VideoPlayerView::setControlsShown(bool shown)
{
    // Set before the layout and repaint below, as layoutOverlays() and paintEvent() both read it.
    m_showControls = shown;
    m_overlay->setVisible(shown);
    // In the main window the button needs an action to be of use; a detached view shows it with
    // the controls regardless.
    m_cornerButton->setVisible(shown && (m_isDetached || m_toggleDetached));
    layoutOverlays();
    update();
}

// Leaves the icon alone; the player's isPlayingChanged signal updates it through syncFromPlayer().
void VideoPlayerView::togglePlayback()
{
    if (m_player.isPlaying())
        m_player.pause();
    else
        m_player.play();
}

void VideoPlayerView::cycleSpeed()
{
    m_player.setRate(rawValue(nextSpeed(m_player.rate())));
    Analytics::instance().track(QStringLiteral("App_VideoPlayer_playbackSpeed_clicked"));
}

// Built anew for each opening, because the subtitle wording and the enabled states are fixed at
// creation. The view is the parent, but the caller has to dispose of the menu after use, or menus
// would collect until the view goes.
QMenu* VideoPlayerView::buildContextMenu()
{
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Copy video frame"), this, &VideoPlayerView::copyFrame);
    menu->addAction(QStringLiteral("Save video frame as..."), this, &VideoPlayerView::saveFrame);
    menu->addSeparator();
    QAction* subtitles = menu->addAction(m_player.showSubtitles() ? QStringLiteral("Hide subtitles") : QStringLiteral("Show subtitles"),
        this, [this] { m_player.setShowSubtitles(!m_player.showSubtitles()); });
    subtitles->setEnabled(m_transcript.has_value());
    menu->addSeparator();
    // A detached view has no such entry; it leaves that state through its corner button.
    if (!m_isDetached) {
        QAction* detach = menu->addAction(QStringLiteral("Picture-in-picture"), this, [this] {
            if (m_toggleDetached)
                m_toggleDetached();
        });
        detach->setEnabled(static_cast<bool>(m_toggleDetached));
    }
    return menu;
}

void VideoPlayerView::copyFrame()
{
    m_player.copyCurrentFrame();
}

void VideoPlayerView::saveFrame()
{
    // A returned value is the message of a failed save; an empty result needs no dialog.
    if (const auto failure = m_player.saveCurrentFrame())
        QMessageBox::warning(this, QStringLiteral("Save Video Frame"), *failure);
}

void VideoPlayerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage& frame = m_player.videoFrame();
    if (!frame.isNull()) {
        // The frame is scaled to fit with its proportions kept and then centred: 1920 by 1080 in a
        // view of 800 by 600 becomes 800 by 450 at y 75, with black bands above and below.
        const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, frame);
    }
    // Child widgets paint after their parent, so this shading lies over the picture but under the
    // controls. It runs from clear at the overlay's top to 204 of 255 black at the bottom, to keep
    // white text readable on bright frames.
    if (m_showControls) {
        if (m_isDetached)
            painter.fillRect(rect(), QColor(0, 0, 0, 77));
        QLinearGradient fade(0, m_overlay->geometry().top(), 0, height());
        fade.setColorAt(0, QColor(0, 0, 0, 0));
        fade.setColorAt(1, QColor(0, 0, 0, 204));
        painter.fillRect(m_overlay->geometry(), fade);
    }
}

void VideoPlayerView::resizeEvent(QResizeEvent*)
{
    layoutOverlays();
}

// Positions depend on the size, the controls' visibility and the subtitle text, so a change to any
// of these must end here.
void VideoPlayerView::layoutOverlays()
{
    const int overlayHeight = std::min(height(), m_overlay->sizeHint().height());
    m_overlay->setGeometry(0, height() - overlayHeight, width(), overlayHeight);
    const QSize corner = m_cornerButton->sizeHint();
    const int inset = m_isDetached ? 10 : 15;
    m_cornerButton->setGeometry(width() - corner.width() - inset, inset, corner.width(), corner.height());
    m_cornerButton->raise();

    const int side = m_isDetached ? 10 : 50;
    // The subtitle moves up to make room for the controls. In a view 360 high, a box of 40 sits at
    // y 250 with the controls shown and at 285 without.
    const int bottom = m_showControls ? 70 : 35;
    const int available = std::max(width() - 2 * side, 40);
    const QSize box = m_subtitleBox->sizeHint().boundedTo(QSize(available, height()));
    // Wrapped text can need more height at the limited width than the size hint says.
    // heightForWidth() gives -1 when a widget has no such dependency, and then the hint's height
    // is used.
    const int boxHeight = m_subtitleBox->heightForWidth(box.width()) > 0 ? m_subtitleBox->heightForWidth(box.width()) : box.height();
    m_subtitleBox->setGeometry((width() - box.width()) / 2, height() - bottom - boxHeight, box.width(), boxHeight);
    m_subtitleBox->raise();
}

void VideoPlayerView::mouseMoveEvent(QMouseEvent* event)
{
    showControlsWithTimeout();
    QWidget::mouseMoveEvent(event);
}

void VideoPlayerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    if (m_isDetached) {
        // Detached, the picture moves its window.
        if (QWindow* handle = window()->windowHandle())
            handle->startSystemMove();
        return;
    }
    // With the controls hidden a press leaves playback alone. Presses on bare parts of the overlay
    // arrive here too, since a plain widget passes them to its parent.
    if (m_showControls)
        togglePlayback();
}

// popup() returns at once, so the menu lives on the heap and deletes itself when closed.
void VideoPlayerView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = buildContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// Watches the child widgets, whose moves would not reliably reach mouseMoveEvent(). It hands the
// event on, so buttons and bars still work as usual.
bool VideoPlayerView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseMove)
        showControlsWithTimeout();
    // Moving from the button to the slider stays within the row, and Qt sends the row no Leave for
    // that, so the slider remains open while it is being used.
    if (watched->objectName() == QLatin1String("volumeControl")) {
        if (event->type() == QEvent::Enter)
            m_volumeSlider->show();
        else if (event->type() == QEvent::Leave)
            m_volumeSlider->hide();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace Views
