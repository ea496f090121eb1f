#include "Views/Components/OVWebView.h"

#include "Views/Components/WindowDragArea.h"
#include "Views/Styles/StyledButton.h"
#include "Views/Styles/Symbols.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <mutex>

Q_LOGGING_CATEGORY(lcWebView, "orvanta.OVWebView")

namespace {

constexpr QSize sheetSize(800, 600);
constexpr int titlePixelSize = 14;
// Dropping the sheet waits for the blank page, but not forever.
constexpr int dropDeadlineMs = 5000;

bool isWebScheme(const QUrl& url)
{
    return url.scheme() == u"http" || url.scheme() == u"https";
}

std::mutex openerMutex;
OVWebPage::BrowserOpener& browserOpener()
{
    static OVWebPage::BrowserOpener opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return opener;
}

bool openInDesktopBrowser(const QUrl& url)
{
    OVWebPage::BrowserOpener opener;
    {
        std::lock_guard lock(openerMutex);
        opener = browserOpener();
    }
    return isWebScheme(url) && opener && opener(url);
}

QWidget* findMainWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == u"main" && !widget->isHidden())
            return widget;
    }
    return nullptr;
}

Styles::ButtonStyle grayStyle(Styles::PlatformColor text)
{
    return Styles::CustomGrayButtonStyle{Styles::paint(text), {}, {}};
}

} // namespace

OVWebPage::OVWebPage(QWebEngineProfile* profile, QUrl first, BrowserOpener openInBrowser, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_first(std::move(first))
    , m_openInBrowser(std::move(openInBrowser))
{
}

bool OVWebPage::belongsToSite(const QUrl& url, const QUrl& first)
{
    return isWebScheme(first) && url.scheme() == first.scheme()
        && url.host().compare(first.host(), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

bool OVWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Once blanked, only the empty page itself loads.
    if (m_blanking)
        return isMainFrame && (url.scheme() == u"data" || url.scheme() == u"about");
    if (belongsToSite(url, m_first))
        return true;
    // Only a link the user follows leaves for the browser; a page cannot
    // send the user there on its own.
    if (isMainFrame && type == NavigationTypeLinkClicked && isWebScheme(url)) {
        if (m_openInBrowser)
            m_openInBrowser(url);
        return false;
    }
    qCInfo(lcWebView) << "Refused to load" << url.scheme() << "address in the web view";
    return false;
}

void OVWebPage::blank()
{
    m_blanking = true;
    setHtml(QString(), QUrl());
}

QWebEnginePage* OVWebPage::createWindow(WebWindowType)
{
    return nullptr;
}

OVWebView* OVWebView::present(const QUrl& url, const std::optional<QString>& title)
{
    QWidget* main = findMainWindow();
    if (!main)
        return nullptr;
    auto* sheet = new OVWebView(url, title, main);
    sheet->open();
    return sheet;
}

OVWebView::BrowserOpener OVWebView::replaceBrowserOpener(BrowserOpener opener)
{
    std::lock_guard lock(openerMutex);
    return std::exchange(browserOpener(), std::move(opener));
}

OVWebView::OVWebView(const QUrl& url, const std::optional<QString>& title, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::FramelessWindowHint)
    , m_url(url)
    , m_customTitle(title)
    , m_profile(new QWebEngineProfile(this)) // no storage name: off the record
    , m_page(new OVWebPage(m_profile, url, &openInDesktopBrowser, this))
    , m_view(new QWebEngineView(this))
    , m_title(new QLabel(title.value_or(QString()), this))
    , m_close(new Styles::StyledButton(grayStyle(Styles::PlatformColor::label), this))
    , m_back(new Styles::StyledButton(grayStyle(Styles::PlatformColor::secondaryLabel), this))
    , m_forward(new Styles::StyledButton(grayStyle(Styles::PlatformColor::secondaryLabel), this))
    , m_openInBrowser(
          new Styles::StyledButton(tr("Open in Browser"), grayStyle(Styles::PlatformColor::secondaryLabel), this))
{
    setWindowModality(Qt::WindowModal);
    setFixedSize(sheetSize);
    if (title)
        setWindowTitle(*title);

    m_close->setIcon(Styles::symbolIcon(QStringLiteral("xmark"), style()));
    m_close->setToolTip(tr("Close"));
    m_back->setIcon(Styles::symbolIcon(QStringLiteral("chevron.left"), style()));
    m_back->setToolTip(tr("Back"));
    m_forward->setIcon(Styles::symbolIcon(QStringLiteral("chevron.right"), style()));
    m_forward->setToolTip(tr("Forward"));
    showArrows(false, false);

    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(titlePixelSize);
    titleFont.setWeight(QFont::Medium);
    m_title->setFont(titleFont);

    // The window has no title bar: it moves by its control row.
    auto* controls = new WindowDragArea(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(8, 8, 8, 8);
    row->addWidget(m_close);
    row->addWidget(m_back);
    row->addWidget(m_forward);
    row->addWidget(m_title, 1);
    row->addWidget(m_openInBrowser);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(controls);
    column->addWidget(m_view, 1);

    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    m_page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_view->setPage(m_page);

    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_back, &QAbstractButton::clicked, m_view, &QWebEngineView::back);
    connect(m_forward, &QAbstractButton::clicked, m_view, &QWebEngineView::forward);
    connect(m_openInBrowser, &QAbstractButton::clicked, this, &OVWebView::openInBrowser);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &OVWebView::followLoading);
    connect(this, &QDialog::finished, this, &OVWebView::cleanupWebView);

    if (QWidget* host = parentWidget())
        move(host->geometry().center() - rect().center());
    m_page->load(m_url);
}

OVWebView::~OVWebView()
{
    // A page must go before the profile it belongs to.
    m_view->setPage(nullptr);
    delete m_page;
}

void OVWebView::followLoading(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        m_isLoading = true;
        break;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_isLoading = false;
        finishNavigation();
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_isLoading = false;
        break;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        m_isLoading = false;
        qCWarning(lcWebView).noquote() << "WebView navigation failed:" << info.errorString();
        break;
    }
}

void OVWebView::finishNavigation()
{
    showArrows(m_view->history()->canGoBack(), m_view->history()->canGoForward());
    if (m_customTitle) {
        Q_EMIT navigationFinished();
        return;
    }
    // The engine makes up a title from the address when a page has none;
    // ask the page itself whether it has one.
    m_page->runJavaScript(QStringLiteral("document.querySelector('title') === null ? null : document.title"),
        QWebEngineScript::ApplicationWorld, [self = QPointer<OVWebView>(this)](const QVariant& result) {
            if (!self)
                return;
            if (result.typeId() == QMetaType::QString)
                self->m_title->setText(result.toString());
            else if (!self->m_url.host().isEmpty())
                self->m_title->setText(self->m_url.host());
            else
                self->m_title->setText(self->m_url.toString());
            Q_EMIT self->navigationFinished();
        });
}

void OVWebView::showArrows(bool canGoBack, bool canGoForward)
{
    const auto apply = [](Styles::StyledButton* arrow, bool enabled) {
        arrow->setEnabled(enabled);
        arrow->setButtonStyle(
            grayStyle(enabled ? Styles::PlatformColor::label : Styles::PlatformColor::secondaryLabel));
    };
    apply(m_back, canGoBack);
    apply(m_forward, canGoForward);
}

void OVWebView::openInBrowser()
{
    const QUrl current = m_view->url();
    if (current.isEmpty() || m_isLoading)
        return;
    if (!openInDesktopBrowser(current))
        return;
    accept();
}

void OVWebView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Styles::Appearance appearance = Styles::appearanceOf(palette());
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.fillRect(rect(), Styles::paint(Styles::PlatformColor::systemGray, 0.1).resolve(appearance, palette()));
}

void OVWebView::cleanupWebView()
{
    m_page->triggerAction(QWebEnginePage::Stop);
    auto* deadline = new QTimer(this);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, &QObject::deleteLater);
    connect(m_page, &QWebEnginePage::loadFinished, this, &QObject::deleteLater);
    m_page->blank();
    deadline->start(dropDeadlineMs);
}
