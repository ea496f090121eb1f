/*
 * Mirrors a busy state's message and flag onto a dimming child of the host.
 */
#include "Screens/Main/Views/DnDViews/BusyOverlay.h"

#include "Models/BusyProcess/BusyProcess.h"
#include "Screens/Main/Views/DnDViews/CaptionLabel.h"

#include <QPainter>
#include <QVBoxLayout>

BusyOverlay::BusyOverlay(Model::BusyProcess& busy, QWidget* host)
    : HostOverlay(host)
    , m_busy(&busy)
    , m_message(new CaptionLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message, 0, Qt::AlignCenter);
    connect(&busy, &Model::BusyProcess::messageChanged, this, [this] { m_message->setText(m_busy->message()); });
    connect(&busy, &Model::BusyProcess::isBusyChanged, this, &QWidget::setVisible);
    // Signals report only later changes, so a state already busy at construction is taken over
    // here.
    m_message->setText(busy.message());
    setVisible(busy.isBusy());
}

void BusyOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Alpha 26 of 255 is black at about 10 per cent.
    painter.fillRect(rect(), QColor(0, 0, 0, 26));
}
