#include "Views/Components/Sheet.h"

#include "Views/Styles/PlatformColors.h"
#include "Views/Styles/RaisedSurface.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int title3PixelSize = 15;

// The content below the title bar, on the sheet's own fill.
class SheetBody : public QWidget {
public:
    explicit SheetBody(QWidget* content, QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Content that asks to expand fills the sheet; other content keeps
        // its size in the middle.
        const bool expands = content
            && (content->sizePolicy().expandingDirections() == (Qt::Horizontal | Qt::Vertical));
        if (content)
            layout->addWidget(content, 0, expands ? Qt::Alignment() : Qt::AlignCenter);
    }
};

} // namespace

SheetDismissButton::SheetDismissButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setFixedSize(12, 12);
    setFocusPolicy(Qt::NoFocus);
    setToolTip(tr("Close"));
    setAccessibleName(tr("Close"));
    setAttribute(Qt::WA_Hover);
}

void SheetDismissButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(0.8);
    const QRectF circle(0, 0, 12, 12);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        Styles::paint(Styles::PlatformColor::systemRed).resolve(Styles::appearanceOf(palette()), palette()));
    painter.drawEllipse(circle);
    // A 1-pixel border inside the edge.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(0.89f, 0.27f, 0.27f), 1));
    painter.drawEllipse(circle.adjusted(0.5, 0.5, -0.5, -0.5));
    if (!m_hover)
        return;
    painter.setOpacity(0.8 * 0.5);
    QPen cross(Qt::black, 1.5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(cross);
    painter.drawLine(QPointF(4, 4), QPointF(8, 8));
    painter.drawLine(QPointF(8, 4), QPointF(4, 8));
}

void SheetDismissButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hover = true;
    update();
}

void SheetDismissButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hover = false;
    update();
}

void SheetDismissButton::hideEvent(QHideEvent* event)
{
    QAbstractButton::hideEvent(event);
    m_hover = false;
}

Toolbar::Toolbar(QWidget* content, bool dismissable, const std::optional<QString>& title, QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    if (dismissable) {
        row->addSpacing(15);
        m_dismiss = new SheetDismissButton(this);
        connect(m_dismiss, &QAbstractButton::clicked, this, &Toolbar::dismissRequested);
        row->addWidget(m_dismiss, 0, Qt::AlignVCenter);
    }
    if (title) {
        row->addSpacing(10);
        m_title = new QLabel(*title, this);
        m_title->setTextFormat(Qt::PlainText);
        QFont font = m_title->font();
        font.setPixelSize(title3PixelSize);
        font.setWeight(QFont::DemiBold);
        m_title->setFont(font);
        QPalette colours = m_title->palette();
        QColor text = colours.color(QPalette::WindowText);
        text.setAlphaF(0.8f);
        colours.setColor(QPalette::WindowText, text);
        m_title->setPalette(colours);
        row->addWidget(m_title, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    if (content) {
        auto* trailing = new QHBoxLayout;
        trailing->setContentsMargins(15, 0, 15, 0);
        trailing->addWidget(content, 0, Qt::AlignVCenter);
        row->addLayout(trailing);
    }
}

Sheet::Sheet(QWidget* content, QWidget* toolbar, bool dismissable, const std::optional<QString>& title, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_dismissable(dismissable)
    , m_toolbar(new Toolbar(toolbar, dismissable, title, this))
{
    setWindowModality(Qt::WindowModal);
    if (title)
        setWindowTitle(*title);
    // No child fills its own background, so the painted edge shows round
    // them.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_toolbar);
    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    column->addWidget(separator);
    column->addWidget(new SheetBody(content, this), 1);
    connect(m_toolbar, &Toolbar::dismissRequested, this, &QDialog::reject);
}

void Sheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Only a plain Escape closes, and only a sheet that may be closed.
        if (m_dismissable && event->modifiers() == Qt::NoModifier)
            reject();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Sheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    growToContent();
    centreOnHost();
}

bool Sheet::event(QEvent* event)
{
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::LayoutRequest && isVisible())
        growToContent();
    return handled;
}

void Sheet::growToContent()
{
    // A window whose content wraps its text gets no minimum height from
    // its layout, so lines that came after its first sizing would be cut.
    const int needed = hasHeightForWidth() ? heightForWidth(width()) : minimumSizeHint().height();
    if (needed > height())
        resize(width(), needed);
}

void Sheet::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // A resized window is placed anew by the window system (some put it in
    // the screen's corner); a sheet belongs over its window.
    if (isVisible())
        centreOnHost();
}

void Sheet::setUncoveredTop(int top)
{
    m_uncoveredTop = std::max(top, 0);
    if (isVisible())
        centreOnHost();
}

void Sheet::centreOnHost()
{
    if (QWidget* host = parentWidget()) {
        const QRect frame = host->window()->geometry();
        QPoint place = frame.center() - rect().center();
        // Centred, a sheet could cut through the header it must leave whole;
        // it moves down, but not past the window's bottom edge.
        place.setY(std::max(place.y(), frame.top() + m_uncoveredTop));
        place.setY(std::max(std::min(place.y(), frame.bottom() + 1 - height()), frame.top()));
        move(place);
    }
}

void Sheet::paintEvent(QPaintEvent*)
{
    // Over its window, not of it: a fill of its own with an edge.
    QPainter painter(this);
    Styles::paintRaisedSurface(painter, rect(), palette());
}
