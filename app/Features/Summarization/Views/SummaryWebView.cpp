#include "Features/Summarization/Views/SummaryWebView.h"

#include "Features/Summarization/Utilities/SummaryWebViewLog.h"

#include "Features/Summarization/Services/MarkdownStreamRenderer.h"
#include "Features/Summarization/Utilities/ExternalUrlOpener.h"
#include "Features/Summarization/Utilities/SummaryHTML.h"
#include "Features/Summarization/Utilities/SummaryPageHost.h"

#include <QChildEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace Summarization {

class PageScriptSink final : public ScriptSink {
public:
    explicit PageScriptSink(QWebEnginePage* page)
        : m_page(page)
    {
    }

    void run(const QString& script) override
    {
        if (m_page)
            m_page->runJavaScript(script, QWebEngineScript::MainWorld);
    }

private:
    QPointer<QWebEnginePage> m_page;
};

// The page reaches only its own files, inline pictures and empty pages:
// nothing remote, and no file outside the page's folder.
class BundledContentOnly final : public QWebEngineUrlRequestInterceptor {
public:
    BundledContentOnly(std::optional<QUrl> pageUrl, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent)
    {
        if (pageUrl && pageUrl->isLocalFile())
            m_folder = QFileInfo(pageUrl->toLocalFile()).absolutePath() + u'/';
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == u"qrc" || scheme == u"data" || scheme == u"about")
            return;
        if (url.isLocalFile() && !m_folder.isEmpty()
            && QDir::cleanPath(url.toLocalFile()).startsWith(m_folder))
            return;
        info.block(true);
    }

private:
    QString m_folder;
};

// What a request for a new window gets: a page that hands the first
// address it is sent to to the policy, loads nothing and goes away.
class NewWindowCatcher final : public QWebEnginePage {
public:
    NewWindowCatcher(QWebEngineProfile* profile, SummaryWebPage* origin)
        : QWebEnginePage(profile, origin)
        , m_origin(origin)
    {
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool) override
    {
        if (!m_caught && m_origin) {
            m_caught = true;
            const auto cause = type == NavigationTypeLinkClicked ? SummaryNavigationPolicy::Cause::linkActivated
                                                                 : SummaryNavigationPolicy::Cause::other;
            m_origin->handleDecision(
                m_origin->m_policy.decide(url, cause, SummaryNavigationPolicy::Target::newWindow));
            deleteLater();
        }
        return false;
    }

private:
    QPointer<SummaryWebPage> m_origin;
    bool m_caught = false;
};

namespace {

QWebEngineScript webChannelScript()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QWebEngineScript script;
    script.setName(QStringLiteral("qwebchannel"));
    if (file.open(QIODevice::ReadOnly))
        script.setSourceCode(QString::fromUtf8(file.readAll()));
    else
        qCCritical(lcSummaryWebView) << "The web channel's script is missing from Qt's resources";
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

SummaryWebPage::SummaryWebPage(QWebEngineProfile* profile, SummaryNavigationPolicy policy, SummaryWebView* view)
    : QWebEnginePage(profile, view)
    , m_policy(std::move(policy))
    , m_view(view)
{
}

bool SummaryWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    const auto cause = type == NavigationTypeLinkClicked ? SummaryNavigationPolicy::Cause::linkActivated
                                                         : SummaryNavigationPolicy::Cause::other;
    const auto target
        = isMainFrame ? SummaryNavigationPolicy::Target::mainFrame : SummaryNavigationPolicy::Target::subFrame;
    const SummaryNavigationPolicy::Decision decision = m_policy.decide(url, cause, target);
    handleDecision(decision);
    return decision.allow;
}

void SummaryWebPage::handleDecision(const SummaryNavigationPolicy::Decision& decision)
{
    if (!decision.open || !m_view)
        return;
    // The engine gets its answer first; the address leaves afterwards.
    QMetaObject::invokeMethod(
        m_view, [view = QPointer<SummaryWebView>(m_view), url = *decision.open] {
            if (view)
                view->openExternally(url);
        },
        Qt::QueuedConnection);
}

QWebEnginePage* SummaryWebPage::createWindow(WebWindowType)
{
    return new NewWindowCatcher(profile(), this);
}

void SummaryWebPage::javaScriptConsoleMessage(
    JavaScriptConsoleMessageLevel level, const QString& message, int, const QString&)
{
    if (level == ErrorMessageLevel)
        qCWarning(lcSummaryWebView).noquote()
            << "WebView script evaluation failed:" << message.left(SummaryMessageHandler::maxLogLength);
}

SummaryWebView::SummaryWebView(MarkdownStreamRenderer& renderer, std::shared_ptr<ExternalUrlOpener> opener,
    const QString& resourceRoot, QWidget* parent)
    : QWebEngineView(parent)
    , m_renderer(renderer)
    , m_opener(opener ? std::move(opener) : ExternalUrlOpener::desktop())
{
    SummaryHTML::PageSource source = SummaryHTML::pageSource(resourceRoot);
    m_pageUrl = source.url;

    m_profile = new QWebEngineProfile(this); // no storage name: off the record
    m_profile->setUrlRequestInterceptor(new BundledContentOnly(m_pageUrl, m_profile));
    m_page = new SummaryWebPage(m_profile, SummaryNavigationPolicy(m_pageUrl.value_or(QUrl())), this);
    m_page->setBackgroundColor(Qt::transparent);

    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    setPage(m_page);

    m_sink = std::make_shared<PageScriptSink>(m_page);
    m_renderer.attach(m_sink);

    if (!m_pageUrl) {
        m_page->setHtml(source.fallbackHtml, QUrl());
        return;
    }

    const QUrl page = *m_pageUrl;
    SummaryMessageHandler handler({
        .pageReady = [this] { markReady(); },
        .openExternally = [this](const QUrl& url) { openExternally(url); },
    });
    m_host = new SummaryPageHost(
        std::move(handler),
        [this, page] { return m_page->url().adjusted(QUrl::RemoveFragment) == page.adjusted(QUrl::RemoveFragment); },
        this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(QStringLiteral("orvantaHost"), m_host);
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    m_page->scripts().insert(webChannelScript());

    connect(m_page, &QWebEnginePage::loadFinished, this, &SummaryWebView::followLoad);
    m_page->load(page);
}

SummaryWebView::~SummaryWebView()
{
    // A page must go before the profile it belongs to.
    setPage(nullptr);
    delete m_page;
}

void SummaryWebView::markReady()
{
    // The page says so once its bridge exists, and the probe may have seen
    // the bridge first: the renderer hears it once per page.
    if (m_didReceiveReadyMessage)
        return;
    m_didReceiveReadyMessage = true;
    // Never from inside the engine's callback: the renderer's scripts go out
    // on a later turn.
    QMetaObject::invokeMethod(
        this, [self = QPointer<SummaryWebView>(this)] {
            if (!self)
                return;
            self->m_renderer.handlePageReady();
            Q_EMIT self->pageReady();
        },
        Qt::QueuedConnection);
}

void SummaryWebView::followLoad(bool ok)
{
    if (!ok) {
        qCWarning(lcSummaryWebView) << "SummaryWebView.Coordinator - navigation failed:" << m_page->url().scheme();
        return;
    }
    if (!m_didReceiveReadyMessage)
        probeReadiness();
}

void SummaryWebView::probeReadiness()
{
    m_page->runJavaScript(QStringLiteral("typeof window.orvantaBridge !== 'undefined'"),
        QWebEngineScript::MainWorld, [self = QPointer<SummaryWebView>(this)](const QVariant& result) {
            if (!self)
                return;
            if (result.typeId() != QMetaType::Bool) {
                qCWarning(lcSummaryWebView).noquote() << "SummaryWebView.Coordinator - didFinish returned non-bool"
                                                     << (result.isValid() ? result.toString() : QStringLiteral("nil"));
                return;
            }
            if (result.toBool() && !self->m_didReceiveReadyMessage)
                self->markReady();
        });
}

void SummaryWebView::openExternally(const QUrl& url)
{
    if (!m_gestures.consume()) {
        qCInfo(lcSummaryWebView) << "Kept an address the user did not ask for in the summary";
        return;
    }
    m_opener->open(url);
}

bool SummaryWebView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
        m_gestures.noteGesture();
        break;
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

void SummaryWebView::childEvent(QChildEvent* event)
{
    // The engine's input widget is a child made after the view.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
    QWebEngineView::childEvent(event);
}

} // namespace Summarization
