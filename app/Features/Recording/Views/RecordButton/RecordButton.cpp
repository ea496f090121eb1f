#include "Features/Recording/Views/RecordButton/RecordButton.h"

#include "Features/Recording/RecordButtonShape.h"
#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/Symbols.h"

#include <QPainter>
#include <cmath>
#include <QShortcut>
#include <QVariantAnimation>

RecordButton::RecordButton(QWidget* parent)
    : QAbstractButton(parent)
    , m_buttonColor(Qt::red)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("SheetRecordButton"));
    setCheckable(false);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(50, 50);
    m_animation->setDuration(250);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toDouble();
        update();
    });
    // Space presses the button wherever the focus is in its window, unless
    // the focused control takes the key itself.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        if (isEnabled() && isVisible())
            animateClick();
    });
    connect(this, &QAbstractButton::clicked, this, [this] { setRecording(!m_recording); });
    updateName();
}

void RecordButton::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(recording ? 1.0 : 0.0);
    m_animation->start();
    updateName();
    Q_EMIT isRecordingChanged(recording);
}

void RecordButton::setResumes(bool resumes)
{
    m_resumes = resumes;
    updateName();
}

void RecordButton::setButtonColor(const QColor& color)
{
    m_buttonColor = color;
    update();
}

void RecordButton::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

void RecordButton::updateName()
{
    const QString name = m_recording ? tr("Pause") : (m_resumes ? tr("Resume") : tr("Record"));
    setAccessibleName(name);
    setToolTip(name);
}

void RecordButton::nextCheckState()
{
    // The look flips in the click handler, with the animation.
}

QRectF RecordButton::square() const
{
    const double side = Recording::RecordButtonShape::side(size());
    QRectF square(0, 0, side, side);
    square.moveCenter(QRectF(rect()).center());
    return square;
}

bool RecordButton::hitButton(const QPoint& position) const
{
    const QRectF area = square();
    const QPointF offset = QPointF(position) - area.center();
    return std::hypot(offset.x(), offset.y()) <= area.width() / 2;
}

void RecordButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = square();
    const double side = area.width();
    const Styles::Appearance appearance = Styles::appearanceOf(palette());
    QColor border = m_borderColor;
    if (!border.isValid()) {
        border = Styles::paint(Styles::PlatformColor::secondaryLabel).resolve(appearance, palette());
        border.setAlphaF(border.alphaF() * 0.5);
    }

    // The dot shrinks and fades out as the pause symbol grows and fades in.
    if (m_progress < 1) {
        painter.save();
        painter.setOpacity(1 - m_progress);
        painter.translate(area.center());
        painter.scale(1 - m_progress, 1 - m_progress);
        painter.translate(-area.center());
        // The shape is sized by the rectangle's far edges, so it is drawn in
        // a square at the origin and moved into place.
        const QPainterPath dot
            = Recording::RecordButtonShape{}.path(QRectF(0, 0, side, side)).translated(area.topLeft());
        painter.fillPath(dot, m_buttonColor);
        painter.restore();
    }

    const double ring = Recording::RecordButtonShape::ringWidth(side);
    painter.setPen(QPen(border, ring));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(area.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));

    if (m_progress > 0) {
        const double size = Recording::RecordButtonShape::pauseSize(side) * m_progress;
        if (size >= 1) {
            painter.setOpacity(m_progress);
            const QPixmap pause = Styles::tintedSymbol(
                QStringLiteral("pause.fill"), m_buttonColor, int(std::ceil(size)), devicePixelRatioF(), style());
            QRectF target(0, 0, size, size);
            target.moveCenter(area.center());
            painter.drawPixmap(target, pause, pause.rect());
        }
    }

    if (hasFocus()) {
        QColor focus = palette().highlight().color();
        focus.setAlphaF(0.6);
        painter.setOpacity(1);
        painter.setPen(QPen(focus, 2));
        painter.drawEllipse(area.adjusted(1, 1, -1, -1));
    }
}
