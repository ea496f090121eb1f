#include "Views/Components/HTMLPreview.h"

#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

namespace {

// Lets through only what the string itself carries: the data: address
// `setHtml` navigates to, and about:blank.
class InlineContentOnly final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != u"data" && scheme != u"about")
            info.block(true);
    }
};

} // namespace

HTMLPreview::HTMLPreview(QWidget* parent)
    : QWebEngineView(parent)
    , m_profile(new QWebEngineProfile(this)) // no storage name: off the record
    , m_page(new QWebEnginePage(m_profile, this))
{
    m_page->setUrlRequestInterceptor(new InlineContentOnly(this));
    // An opaque page: a see-through one over a sheet (a window of its own
    // over the main window) is drawn as a hole on a desktop without a
    // compositor, and the preview stays blank.
    m_page->setBackgroundColor(palette().color(QPalette::Base));

    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    setPage(m_page);
}

HTMLPreview::~HTMLPreview()
{
    // A page must go before the profile it belongs to.
    delete m_page;
}

void HTMLPreview::setHtmlContent(const QString& html)
{
    m_htmlContent = html;
    m_page->setHtml(html, QUrl());
}
