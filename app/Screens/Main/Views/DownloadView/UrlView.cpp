/*
 * Ties a line edit to the controller's current download and shows the button that fits its state.
 * What the user types goes to the download, and an address changed there comes back into the
 * field. Text changes from either side recheck the address and reach the favicon fetcher.
 * Validity, the running flag and the failure status then meet in one refresh that picks the
 * buttons. The bar's outline is painted by hand so that it can follow the field's focus.
 */
#include "Screens/Main/Views/DownloadView/UrlView.h"

#include "Processing/Downloading/Download.h"
#include "Screens/Main/Models/DownloadController.h"
#include "Utilities/URL/FaviconFetcher.h"
#include "Utilities/URL/URLValidator.h"
#include "Views/Components/InlineCancelButton.h"
#include "Screens/Main/Views/DownloadView/DownloadSettingsButton.h"
#include "Screens/Main/Views/DownloadView/ProgressView.h"
#include "Screens/Main/Views/DownloadView/StartDownloadButton.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace Views {

namespace {
constexpr int cornerRadius = 5;
constexpr int barWidth = 600;
} // namespace

UrlView::UrlView(Model::DownloadController& controller, Settings& settings, QWidget* parent)
    : QFrame(parent)
    , m_controller(controller)
    , m_icon(new QLabel(this))
    , m_field(new QLineEdit(this))
    , m_progress(new DownloadProgressView(controller.download(), this))
    , m_start(new StartDownloadButton(controller.activity(), [&controller] { controller.submit(); }, this))
    , m_retry(new StartDownloadButton(controller.activity(), [&controller] { controller.submit(); }, this))
    , m_cancel(new InlineCancelButton([&controller] { controller.cancel(); }, this))
    , m_settings(new DownloadSettingsButton(settings, this))
    , m_favicons(new FaviconFetcher(FaviconFetcher::applicationService(), this))
{
    setObjectName(QStringLiteral("UrlView"));
    // As wide as it may be where there is room (its size hint), narrower
    // beside a wide history: the field gives way first.
    setMaximumWidth(barWidth);
    setAttribute(Qt::WA_StyledBackground, false);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 5, 4);
    row->setSpacing(6);
    m_icon->setObjectName(QStringLiteral("SiteIcon"));
    m_icon->setFixedSize(16, 16);
    m_icon->setScaledContents(true);
    m_icon->hide();
    row->addWidget(m_icon);

    m_field->setObjectName(QStringLiteral("UrlField"));
    m_field->setAccessibleName(tr("Web address"));
    m_field->setPlaceholderText(tr("Transcribe Audio or Video from URL..."));
    m_field->setFrame(false);
    m_field->setText(controller.download().url());
    m_field->installEventFilter(this);
    // The only item with a stretch, so the field takes the spare width as the items beside it come
    // and go.
    row->addWidget(m_field, 1);
    row->addWidget(m_progress);
    row->addWidget(m_start);
    m_retry->setObjectName(QStringLiteral("RetryDownloadButton"));
    m_retry->setText(tr("Retry"));
    m_retry->setAccessibleName(tr("Retry"));
    row->addWidget(m_retry);
    m_cancel->setObjectName(QStringLiteral("CancelDownloadButton"));
    m_cancel->setAccessibleName(tr("Cancel"));
    row->addWidget(m_cancel);
    // Without an icon the button would be blank, so an ellipsis stands in.
    if (m_settings->icon().isNull()) {
        m_settings->setText(QStringLiteral("\u2026"));
        m_settings->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    row->addWidget(m_settings);

    Model::Download& download = controller.download();
    // textEdited fires for the user's typing only, so an address written into the field by code is
    // not sent back to the download.
    connect(m_field, &QLineEdit::textEdited, &download, &Model::Download::setUrl);
    connect(m_field, &QLineEdit::textChanged, this, &UrlView::textChanged);
    connect(m_field, &QLineEdit::returnPressed, &controller, &Model::DownloadController::submit);
    connect(&download, &Model::Download::urlChanged, this, [this, &download] {
        // Setting the same text again would move the cursor to the end in the middle of typing.
        if (m_field->text() != download.url())
            m_field->setText(download.url());
        // Needed even so: when the text already matches, textChanged does not fire, yet the
        // buttons depend on whether the download's address is empty.
        followStatus();
    });
    connect(&download, &Model::Download::statusChanged, this, &UrlView::followStatus);
    connect(m_favicons, &FaviconFetcher::iconChanged, this, &UrlView::showIcon);
    followStatus();
}

UrlView::~UrlView() = default;

QSize UrlView::sizeHint() const
{
    return QSize(barWidth, QFrame::sizeHint().height());
}

void UrlView::textChanged(const QString& text)
{
    // Before followStatus, which reads the result to decide on "Start".
    m_valid = URLValidator::shared().isValid(text);
    m_favicons->addressEdited(text);
    followStatus();
}

// "Start" needs a valid address and neither a running nor a failed download, so it never shows
// beside "Cancel" or "Retry". A failure counts only while there is an address: clearing the field
// after one hides "Retry".
void UrlView::followStatus()
{
    const Model::Download& download = m_controller.download();
    const bool running = download.isRunning();
    const bool failed = download.status() == Model::Download::Status::failed && !download.url().isEmpty();
    // The address cannot be edited away from what is being fetched.
    m_field->setEnabled(!running);
    m_cancel->setVisible(running);
    m_start->setVisible(!running && !failed && m_valid);
    m_retry->setVisible(failed);
}

void UrlView::showIcon(const QImage& image)
{
    // A null image clears the old icon, so one site's icon does not stay beside another's address.
    m_icon->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    m_icon->setVisible(!image.isNull());
}

bool UrlView::eventFilter(QObject* watched, QEvent* event)
{
    // A focus change repaints the field but not the bar around it, whose outline depends on it.
    // The event still goes on to the base class.
    if (watched == m_field && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QFrame::eventFilter(watched, event);
}

void UrlView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool focused = m_field->hasFocus();
    const double line = focused ? 4.0 : 1.0;
    // A pen is centred on its path, so the outline moves in by half the line: 2 pixels for the
    // focused width of 4, and 0.5 for the width of 1. The stroke then ends at the widget's edge
    // instead of being cut off.
    const QRectF outline = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath shape;
    shape.addRoundedRect(outline, cornerRadius, cornerRadius);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor stroke = focused ? palette().color(QPalette::Highlight) : QColor(Qt::gray);
    stroke.setAlphaF(focused ? 0.8 : 0.3);
    painter.setPen(QPen(stroke, line));
    painter.drawPath(shape);
}

} // namespace Views
