#pragma once

#include <QDialog>
#include <QUrl>
#include <QWebEnginePage>

#include <functional>
#include <optional>

class QLabel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;
class QWebEngineView;

namespace Styles {
class StyledButton;
}

// The page of the in-application browser. It stays on the site it was
// opened on: only addresses with the first address's scheme (http or https)
// and host load here; a link the user follows to another http(s) site opens
// in the desktop's browser; every other scheme, and every request for a new
// window, is refused.
class OVWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    using BrowserOpener = std::function<bool(const QUrl&)>;

    OVWebPage(QWebEngineProfile* profile, QUrl first, BrowserOpener openInBrowser, QObject* parent = nullptr);

    // Whether `url` may load in the page opened on `first`.
    static bool belongsToSite(const QUrl& url, const QUrl& first);

    // Shows an empty page; nothing loads after it.
    void blank();

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    QUrl m_first;
    BrowserOpener m_openInBrowser;
    bool m_blanking = false;
};

// One web page shown in a small browser sheet over the main window: close,
// back and forward, the page title and "Open in Browser" above the page.
class OVWebView : public QDialog {
    Q_OBJECT
public:
    using BrowserOpener = OVWebPage::BrowserOpener;

    // Shows `url` in a new sheet over the main window (the top-level widget
    // named "main"); shows nothing when there is none. With a `title` the
    // control row keeps it; without, it follows the page. Answers the sheet,
    // which deletes itself after it closes.
    static OVWebView* present(const QUrl& url, const std::optional<QString>& title);

    // What hands addresses to the desktop's browser (tests put a fake in
    // place). Answers the one it replaces.
    static BrowserOpener replaceBrowserOpener(BrowserOpener opener);

    ~OVWebView() override;

    QWebEngineView* webView() const { return m_view; }
    QLabel* titleLabel() const { return m_title; }
    Styles::StyledButton* backButton() const { return m_back; }
    Styles::StyledButton* forwardButton() const { return m_forward; }
    Styles::StyledButton* closeButton() const { return m_close; }
    Styles::StyledButton* openInBrowserButton() const { return m_openInBrowser; }
    bool isLoading() const { return m_isLoading; }

Q_SIGNALS:
    // The page finished loading and the row shows its state.
    void navigationFinished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OVWebView(const QUrl& url, const std::optional<QString>& title, QWidget* mainWindow);

    void followLoading(const QWebEngineLoadingInfo& info);
    void finishNavigation();
    void showArrows(bool canGoBack, bool canGoForward);
    void openInBrowser();
    void cleanupWebView();

    QUrl m_url;
    std::optional<QString> m_customTitle;
    bool m_isLoading = true;
    QWebEngineProfile* m_profile;
    OVWebPage* m_page;
    QWebEngineView* m_view;
    QLabel* m_title;
    Styles::StyledButton* m_close;
    Styles::StyledButton* m_back;
    Styles::StyledButton* m_forward;
    Styles::StyledButton* m_openInBrowser;
};
