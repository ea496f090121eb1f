#include "Screens/Transcript/Views/TranscriptSkeletonView.h"

#include "Screens/Transcript/Models/LoadingPlaceholder.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace TranscriptView {

namespace {

constexpr int fadeMillis = 350;

QFont placeholderFont()
{
    // The transcript's own face, so the bars stand where its lines will.
    QFont font = QFontDatabase::hasFamily(QStringLiteral("HelveticaNeue-Regular"))
        ? QFont(QStringLiteral("HelveticaNeue-Regular"))
        : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(24);
    return font;
}

} // namespace

// The scrolled page the bars are painted on.
class SkeletonPage : public QWidget {
public:
    explicit SkeletonPage(TranscriptSkeletonView* owner)
        : m_owner(owner)
    {
        setObjectName(QStringLiteral("SkeletonPage"));
    }

    QSize sizeHint() const override
    {
        return QSize(200, int(std::ceil(LoadingPlaceholder::height(m_owner->lineHeight()))) + 1);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_owner->opacity());
        QColor gray = palette().color(QPalette::Mid);
        gray.setAlphaF(0.2f);
        const QList<QRectF> bars = m_owner->bars();
        QPainterPath capsules;
        for (const QRectF& bar : bars)
            capsules.addRoundedRect(bar, bar.height() / 2, bar.height() / 2);
        painter.fillPath(capsules, gray);
        // A band of the same gray moving left to right across the widest bar.
        const double full = std::max(1.0, width() - 2 * LoadingPlaceholder::padding);
        const double band = full * 0.4;
        const double x = LoadingPlaceholder::padding - band + m_owner->phase() * (full + band);
        QLinearGradient sweep(x, 0, x + band, 0);
        QColor clear = gray;
        clear.setAlphaF(0);
        sweep.setColorAt(0, clear);
        sweep.setColorAt(0.5, gray);
        sweep.setColorAt(1, clear);
        painter.fillPath(capsules, sweep);
    }

private:
    TranscriptSkeletonView* m_owner;
};

TranscriptSkeletonView::TranscriptSkeletonView(QWidget* parent)
    : QScrollArea(parent)
    , m_sweep(new QVariantAnimation(this))
    , m_fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("TranscriptSkeletonView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidget(new SkeletonPage(this));
    widget()->setAutoFillBackground(false);
    widget()->setAccessibleName(tr("Getting ready..."));

    m_sweep->setStartValue(0.0);
    m_sweep->setEndValue(1.0);
    m_sweep->setDuration(LoadingPlaceholder::sweepMillis);
    m_sweep->setLoopCount(-1);
    connect(m_sweep, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_phase = value.toDouble();
        widget()->update();
    });
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    m_fade->setDuration(fadeMillis);
    m_fade->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_opacity = value.toDouble();
        widget()->update();
    });
}

QWidget* TranscriptSkeletonView::page() const
{
    return widget();
}

double TranscriptSkeletonView::lineHeight() const
{
    return QFontMetricsF(placeholderFont()).height();
}

QList<QRectF> TranscriptSkeletonView::bars() const
{
    return LoadingPlaceholder::bars(widget()->width(), lineHeight());
}

bool TranscriptSkeletonView::isAnimating() const
{
    return m_sweep->state() == QAbstractAnimation::Running;
}

void TranscriptSkeletonView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    m_opacity = 0;
    m_fade->stop();
    m_fade->start();
    m_sweep->start();
}

void TranscriptSkeletonView::hideEvent(QHideEvent* event)
{
    QScrollArea::hideEvent(event);
    m_sweep->stop();
    m_fade->stop();
}

} // namespace TranscriptView
