#pragma once

#include "Features/Summarization/Utilities/SummaryNavigationPolicy.h"
#include "Features/Summarization/Utilities/UserGestureGate.h"

#include <QString>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

class QWebChannel;
class QWebEngineProfile;

namespace Summarization {

class ExternalUrlOpener;
class MarkdownStreamRenderer;
class SummaryPageHost;
class SummaryWebView;

// The summary page: it loads only the bundled page and sends every address
// it decides leaves the page to the view.
class SummaryWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    SummaryWebPage(QWebEngineProfile* profile, SummaryNavigationPolicy policy, SummaryWebView* view);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(
        JavaScriptConsoleMessageLevel level, const QString& message, int line, const QString& source) override;

private:
    friend class NewWindowCatcher;
    void handleDecision(const SummaryNavigationPolicy::Decision& decision);

    SummaryNavigationPolicy m_policy;
    SummaryWebView* m_view;
};

// The web view of a job's summary. Everything it shows reaches it through
// the view model's renderer, which it attaches to and tells when the page's
// bridge is ready. Links open with the desktop's handler, only just after
// the user clicked or pressed a key in the view.
class SummaryWebView : public QWebEngineView {
    Q_OBJECT
public:
    // `resourceRoot` holds the page (":/" in the application).
    SummaryWebView(MarkdownStreamRenderer& renderer, std::shared_ptr<ExternalUrlOpener> opener,
        const QString& resourceRoot = QStringLiteral(":/"), QWidget* parent = nullptr);
    ~SummaryWebView() override;

    // The page answered that its bridge is ready (and the renderer was told).
    bool isPageReady() const { return m_didReceiveReadyMessage; }
    // The bundled page's address; none when the fallback page shows.
    const std::optional<QUrl>& pageUrl() const { return m_pageUrl; }

    // Hands `url` to the desktop's handler when a user gesture allows it.
    void openExternally(const QUrl& url);

Q_SIGNALS:
    void pageReady();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void markReady();
    void probeReadiness();
    void followLoad(bool ok);

    MarkdownStreamRenderer& m_renderer;
    std::shared_ptr<ExternalUrlOpener> m_opener;
    std::optional<QUrl> m_pageUrl;
    QWebEngineProfile* m_profile = nullptr;
    SummaryWebPage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    SummaryPageHost* m_host = nullptr;
    std::shared_ptr<class PageScriptSink> m_sink;
    UserGestureGate m_gestures;
    bool m_didReceiveReadyMessage = false;
};

} // namespace Summarization
