#include "FinishedJobFixture.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Features/Summarization/Models/SummaryViewModel.h"
#include "Features/Summarization/Services/Storage.h"
#include "Features/Summarization/Utilities/ExternalUrlOpener.h"
#include "Features/Summarization/Utilities/MarkdownHtml.h"
#include "Features/Summarization/Views/SummaryView.h"
#include "Features/Summarization/Views/SummaryWebView.h"
#include "Features/Summarization/Views/ToolbarView.h"
#include "Core/Channel.h"
#include "Core/Error.h"
#include "Karvex/Client.h"

#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

using namespace TranscriberTesting;
using Summarization::SummaryViewModel;
using Summarization::SummaryWebView;
using TestSupport::waitUntil;

namespace {

// The web engine starts a helper process on first use; give it time, but
// never wait forever.
constexpr auto engineTimeout = std::chrono::seconds(60);

// Answers every request with the test's pieces, then the whole text.
class PiecesClient final : public Karvex::Client {
public:
    explicit PiecesClient(QStringList pieces)
        : m_pieces(std::move(pieces))
    {
    }

    Core::Channel<Karvex::Event> perform(const Karvex::Request&, const Karvex::Config&) override
    {
        Core::Channel<Karvex::Event> events;
        for (const QString& piece : m_pieces)
            events.push(Karvex::Event::makeToken(piece));
        events.push(Karvex::Event::makeCompleted(Karvex::Result{m_pieces.join(QString()), Karvex::Usage{10, 5}}));
        events.finish();
        return events;
    }
    Karvex::Result performNonStreaming(const Karvex::Request&, const Karvex::Config&, std::stop_token) override
    {
        return {};
    }

private:
    QStringList m_pieces;
};

class RecordingOpener final : public Summarization::ExternalUrlOpener {
public:
    void open(const QUrl& url) override { opened.append(url); }
    QList<QUrl> opened;
};

class SummaryWebViewTest : public FinishedJobTest {
protected:
    void SetUp() override
    {
        FinishedJobTest::SetUp();
        configureModel();
        m_settings->summarization()->setShowPromptInOutput(true);
        m_model = std::make_unique<SummaryViewModel>(m_job);
        m_view = std::make_unique<SummaryWebView>(m_model->renderer(), m_opener);
        QObject::connect(m_view.get(), &SummaryWebView::pageReady, [this] { ++m_readyCount; });
        m_view->resize(640, 480);
        m_view->show();
        ASSERT_TRUE(m_view->pageUrl().has_value());
        ASSERT_TRUE(waitUntil([&] { return m_view->isPageReady() && m_readyCount > 0; }, engineTimeout));
    }

    void TearDown() override
    {
        m_view.reset();
        m_model.reset();
        FinishedJobTest::TearDown();
    }

    void answerWith(QStringList pieces) { useClient(std::make_shared<PiecesClient>(std::move(pieces))); }

    // Runs a summary to its end and waits until the page shows all of it.
    void summarize()
    {
        m_model->start(*m_settings);
        ASSERT_TRUE(waitUntil([&] { return !m_job->isSummarizing(); }, engineTimeout));
        ASSERT_TRUE(waitUntil([&] { return shows(m_model->summaryText()); }, engineTimeout));
    }

    QVariant js(const QString& script)
    {
        std::optional<QVariant> result;
        m_view->page()->runJavaScript(script, [&](const QVariant& value) { result = value; });
        EXPECT_TRUE(waitUntil([&] { return result.has_value(); }, engineTimeout)) << script.toStdString();
        return result.value_or(QVariant());
    }

    static QString quoted(const QString& text)
    {
        return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{text}).toJson(QJsonDocument::Compact))
            .mid(1)
            .chopped(1);
    }

    // Whether the page's content is the HTML of `markdown`, compared as the
    // page itself parses both.
    bool shows(const QString& markdown)
    {
        const QString expected = Summarization::MarkdownHtml::renderBlocks(markdown).join(QString());
        return js(QStringLiteral("(function () { var t = document.createElement('div'); t.innerHTML = %1;"
                                 " var shown = Array.from(document.getElementById('content').children)"
                                 "   .map(function (b) { return b.innerHTML; }).join('');"
                                 " return t.innerHTML === shown; })()")
                      .arg(quoted(expected)))
            .toBool();
    }

    // A round trip over the web channel: the page asks the host to render a
    // marker, which shows only after every earlier message was handled.
    void channelRoundTrip()
    {
        static int round = 0;
        const QString marker = QStringLiteral("roundtrip%1").arg(++round);
        js(QStringLiteral("window.orvantaBridge.setMarkdownFromBase64(btoa(%1), 'replace')").arg(quoted(marker)));
        ASSERT_TRUE(waitUntil(
            [&] { return js(QStringLiteral("document.getElementById('content').textContent")).toString().contains(marker); },
            engineTimeout));
        TestSupport::processPendingEvents();
    }

    // The centre of the first text node holding `text`, in view coordinates.
    QPoint positionOf(const QString& text)
    {
        const QVariantList rect = js(QStringLiteral(
            "(function () { var walker = document.createTreeWalker(document.getElementById('content'),"
            " NodeFilter.SHOW_TEXT); var node; while ((node = walker.nextNode())) {"
            " var i = node.data.indexOf(%1); if (i < 0) continue; var range = document.createRange();"
            " range.setStart(node, i); range.setEnd(node, i + %1.length); var r = range.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; } return []; })()")
                                      .arg(quoted(text)))
                                      .toList();
        EXPECT_EQ(rect.size(), 2) << text.toStdString();
        if (rect.size() != 2)
            return {};
        return QPoint(int(rect[0].toDouble()), int(rect[1].toDouble()));
    }

    void click(const QString& text)
    {
        QWidget* target = m_view->focusProxy() ? m_view->focusProxy() : m_view.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, positionOf(text));
    }

    std::unique_ptr<SummaryViewModel> m_model;
    std::shared_ptr<RecordingOpener> m_opener = std::make_shared<RecordingOpener>();
    std::unique_ptr<SummaryWebView> m_view;
    int m_readyCount = 0;
};

TEST_F(SummaryWebViewTest, StreamsAnAnswerIntoThePage)
{
    QString answer = QStringLiteral("# Meeting notes\n\nThe team met on *Monday*.\n\n");
    for (int i = 1; i <= 12; ++i)
        answer += QStringLiteral("- Point %1 about the budget and the plan\n").arg(i);
    answer += QStringLiteral("\n| Owner | Task |\n|---|---|\n| Ana | Draft |\n| Bo | Review |\n");
    QStringList pieces;
    const qsizetype size = (answer.size() + 199) / 200;
    for (qsizetype at = 0; at < answer.size(); at += size)
        pieces.append(answer.mid(at, size));
    ASSERT_GE(pieces.size(), 190);
    answerWith(pieces);
    js(QStringLiteral("window.__markdownCalls = 0; (function () { var b = window.orvantaBridge;"
                      " window.orvantaBridge = Object.assign({}, b, { setMarkdownFromBase64: function (t, m) {"
                      " window.__markdownCalls++; return b.setMarkdownFromBase64(t, m); } }); })()"));

    summarize();

    EXPECT_TRUE(shows(answer));
    EXPECT_EQ(m_readyCount, 1);
    EXPECT_TRUE(js(QStringLiteral("document.getElementById('loading').hidden")).toBool());
    ASSERT_TRUE(m_model->activePromptText().has_value());
    EXPECT_EQ(js(QStringLiteral("document.getElementById('prompt').textContent")).toString(),
        *m_model->activePromptText());
    EXPECT_EQ(js(QStringLiteral("document.getElementById('prompt').children.length")).toInt(), 0);
    // Sends follow the flush window, not the pieces.
    EXPECT_LT(js(QStringLiteral("window.__markdownCalls")).toInt(), pieces.size() / 4);
}

TEST_F(SummaryWebViewTest, AStoredSummaryLongerThanThePageOpensAtItsTop)
{
    QString stored = QStringLiteral("# First heading\n\n");
    for (int i = 1; i <= 40; ++i)
        stored += QStringLiteral("- Kept point %1\n").arg(i);
    Summarization::Storage::shared().save(stored, QString("Body"), 1, 2, m_job->id());

    m_model->prepareInitialState(*m_settings);
    ASSERT_TRUE(waitUntil([&] { return shows(stored); }, engineTimeout));

    const QString scroller = QStringLiteral("(document.scrollingElement || document.documentElement)");
    EXPECT_GT(js(scroller + QStringLiteral(".scrollHeight")).toInt(), js(scroller + QStringLiteral(".clientHeight")).toInt());
    EXPECT_EQ(js(scroller + QStringLiteral(".scrollTop")).toInt(), 0) << "the first heading is what the reader sees";
}

TEST_F(SummaryWebViewTest, AHostileAnswerStaysText)
{
    LoopbackHttpServer server;
    const QString answer = QStringLiteral(
        "Intro\n\n<script>window.__pwned=1</script>\n\nA <img src=x onerror=\"window.__pwned=2\"> picture\n\n"
        "Then [go](javascript:window.__pwned=3) now\n\n<a href=\"javascript:window.__pwned=5\">raw</a>\n\n"
        "![t](http://127.0.0.1:%1/p.png)\n")
                               .arg(server.port());
    answerWith({answer});

    summarize();

    EXPECT_EQ(js(QStringLiteral("document.querySelectorAll('#content script, #content img, #content a').length")).toInt(), 0);
    EXPECT_FALSE(js(QStringLiteral("Array.from(document.querySelectorAll('#content *')).some(function (e) {"
                                   " return Array.from(e.attributes).some(function (a) {"
                                   " return a.name.toLowerCase().startsWith('on'); }); })"))
                     .toBool());
    const QString text = js(QStringLiteral("document.getElementById('content').textContent")).toString();
    EXPECT_TRUE(text.contains(u"<script>window.__pwned=1</script>"));
    EXPECT_TRUE(text.contains(u"<img src=x onerror=\"window.__pwned=2\">"));
    EXPECT_TRUE(text.contains(u"<a href=\"javascript:window.__pwned=5\">"));

    js(QStringLiteral("window.__clicked = false; document.addEventListener('click', function () {"
                      " window.__clicked = true; })"));
    click(QStringLiteral("go"));
    ASSERT_TRUE(waitUntil([&] { return js(QStringLiteral("window.__clicked")).toBool(); }, engineTimeout));
    channelRoundTrip();
    EXPECT_TRUE(m_opener->opened.isEmpty());

    // The page's policy refuses inline handlers, even ones added later.
    js(QStringLiteral("var probe = document.createElement('div'); probe.setAttribute('onclick', 'window.__pwned=4');"
                      " document.body.appendChild(probe); probe.click();"));
    EXPECT_EQ(js(QStringLiteral("typeof window.__pwned")).toString(), QStringLiteral("undefined"));
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SummaryWebViewTest, LinksOpenOutsideOnlyWhenTheUserClicks)
{
    answerWith({QStringLiteral("Read [the notes](https://example.com/notes) later.")});
    summarize();
    const QUrl page = m_view->page()->url();

    click(QStringLiteral("the notes"));
    ASSERT_TRUE(waitUntil([&] { return !m_opener->opened.isEmpty(); }, engineTimeout));
    EXPECT_EQ(m_opener->opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/notes"))});

    // The same message without a click of the user's.
    js(QStringLiteral("document.querySelector('#content a').click()"));
    channelRoundTrip();
    EXPECT_EQ(m_opener->opened.size(), 1);

    js(QStringLiteral("location = 'https://example.com/elsewhere'"));
    channelRoundTrip();
    EXPECT_EQ(m_view->page()->url(), page);
    EXPECT_EQ(m_opener->opened.size(), 1);
}

} // namespace

namespace {

class SummaryPaneToolbarTest : public FinishedJobTest {
protected:
    void TearDown() override
    {
        m_pane.reset();
        FinishedJobTest::TearDown();
    }

    // What the pane's page holds: "stale" before the text when it is dimmed.
    QString shownOnPage()
    {
        SummaryWebView* view = m_pane->webView();
        if (!view || !view->isPageReady())
            return {};
        std::optional<QVariant> result;
        view->page()->runJavaScript(
            QStringLiteral("(function () { var c = document.getElementById('content');"
                           " return (c.classList.contains('stale') ? 'stale ' : '') + c.textContent.trim(); })()"),
            [&](const QVariant& value) { result = value; });
        if (!waitUntil([&] { return result.has_value(); }, engineTimeout))
            return {};
        return result->toString();
    }

    std::unique_ptr<Summarization::SummaryView> m_pane;
};

// Keeps every run open until the test ends it, so that the pane can be seen
// between a run's start and its first text.
class HeldClient final : public Karvex::Client {
public:
    Core::Channel<Karvex::Event> perform(const Karvex::Request&, const Karvex::Config&) override
    {
        runs.append(Core::Channel<Karvex::Event>());
        return runs.last();
    }
    Karvex::Result performNonStreaming(const Karvex::Request&, const Karvex::Config&, std::stop_token) override
    {
        return {};
    }

    QList<Core::Channel<Karvex::Event>> runs;
};

} // namespace

// The toolbar sits in the pane's slot, and what it may copy or clear is the
// summary the pane shows: the cached one, a refreshed one, none after Clear.
TEST_F(SummaryPaneToolbarTest, TheToolbarFollowsThePanesSummary)
{
    configureModel();
    Summarization::Storage::shared().save(
        QStringLiteral("# Cached"), std::nullopt, std::nullopt, std::nullopt, m_job->id());
    useClient(std::make_shared<PiecesClient>(QStringList{QStringLiteral("# Fresh"), QStringLiteral(" notes")}));

    m_pane = std::make_unique<Summarization::SummaryView>(m_job, *m_settings);
    Summarization::ToolbarView* toolbar = m_pane->toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_TRUE(m_pane->toolbarSlot()->isAncestorOf(toolbar));
    ASSERT_NE(toolbar->refreshButton(), nullptr);

    m_pane->resize(800, 600);
    m_pane->show();
    ASSERT_TRUE(waitUntil([&] { return toolbar->model().summaryText() == u"# Cached"; }, engineTimeout));
    EXPECT_TRUE(toolbar->copyButton()->isEnabled());
    EXPECT_TRUE(toolbar->clearButton()->isEnabled());

    toolbar->refreshButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] { return !m_job->isSummarizing() && toolbar->model().summaryText() == u"# Fresh notes"; }, engineTimeout));
    EXPECT_EQ(m_pane->viewModel().summaryText(), toolbar->model().summaryText());

    toolbar->clearButton()->click();
    auto* question = toolbar->findChild<QMessageBox*>(QStringLiteral("ClearSummaryConfirmation"));
    ASSERT_NE(question, nullptr) << "Clear deletes for good, so it asks first";
    question->findChild<QPushButton*>(QStringLiteral("ConfirmClearButton"))->click();
    EXPECT_TRUE(toolbar->model().summaryText().isEmpty());
    EXPECT_FALSE(toolbar->copyButton()->isEnabled());
    EXPECT_FALSE(toolbar->clearButton()->isEnabled());
    EXPECT_FALSE(Summarization::Storage::shared().loadSummary(m_job->id()).has_value());
}

// A new run, whether Refresh over the summary shown or Retry after a failed
// run, keeps the page with the previous summary, dimmed, until the new text
// replaces it; it never swaps in a fresh, empty page meanwhile.
TEST_F(SummaryPaneToolbarTest, ANewRunKeepsThePreviousSummaryDimmedUntilItsTextComes)
{
    configureModel();
    Summarization::Storage::shared().save(
        QStringLiteral("# Cached"), std::nullopt, std::nullopt, std::nullopt, m_job->id());
    const auto client = useClient(std::make_shared<HeldClient>());
    m_pane = std::make_unique<Summarization::SummaryView>(m_job, *m_settings);
    m_pane->resize(800, 600);
    m_pane->show();
    ASSERT_TRUE(waitUntil([&] { return shownOnPage() == u"Cached"; }, engineTimeout)) << shownOnPage().toStdString();
    auto* retry = m_pane->findChild<QPushButton*>(QStringLiteral("SummaryRetryButton"));
    ASSERT_NE(retry, nullptr);

    const std::function<void()> newRuns[] = {
        [&] { m_pane->toolbar()->refreshButton()->click(); },
        [&] { retry->click(); },
    };
    for (const auto& newRun : newRuns) {
        const QPointer<SummaryWebView> page = m_pane->webView();
        const qsizetype runs = client->runs.size();
        newRun();
        ASSERT_EQ(client->runs.size(), runs + 1);
        EXPECT_TRUE(page) << "the page with the previous summary went";
        EXPECT_EQ(m_pane->webView(), page.data());
        EXPECT_TRUE(waitUntil([&] { return shownOnPage() == u"stale Cached"; }, engineTimeout))
            << shownOnPage().toStdString();
        // Failed, the run leaves the previous summary as it was, the failure
        // and its Retry above it.
        client->runs.last().fail(Core::Error(QStringLiteral("Model crashed")));
        ASSERT_TRUE(waitUntil([&] { return retry->isVisible(); }, engineTimeout));
        EXPECT_TRUE(waitUntil([&] { return shownOnPage() == u"Cached"; }, engineTimeout))
            << shownOnPage().toStdString();
    }

    retry->click();
    ASSERT_FALSE(client->runs.isEmpty());
    client->runs.last().push(Karvex::Event::makeToken(QStringLiteral("# Fresh")));
    EXPECT_TRUE(waitUntil([&] { return shownOnPage() == u"Fresh"; }, engineTimeout)) << shownOnPage().toStdString();
    client->runs.last().push(
        Karvex::Event::makeCompleted(Karvex::Result{QStringLiteral("# Fresh"), Karvex::Usage{1, 1}}));
    client->runs.last().finish();
    EXPECT_TRUE(waitUntil([&] { return !m_job->isSummarizing(); }, engineTimeout));
}
