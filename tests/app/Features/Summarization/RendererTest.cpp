#include "Features/Summarization/Services/MarkdownStreamRenderer.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

using Summarization::MarkdownStreamRenderer;

namespace {

class RecordingSink final : public Summarization::ScriptSink {
public:
    void run(const QString& script) override { scripts.append(script); }
    QStringList scripts;
};

// Fires only when the test says the window has passed.
class FakeTimer final : public Summarization::FlushTimer {
public:
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_delay = delay;
        m_fire = std::move(fire);
    }
    void stop() override { m_fire = nullptr; }
    bool isActive() const override { return bool(m_fire); }

    void elapse()
    {
        if (auto fire = std::exchange(m_fire, nullptr))
            fire();
    }
    std::chrono::milliseconds delay() const { return m_delay; }

private:
    std::function<void()> m_fire;
    std::chrono::milliseconds m_delay{0};
};

const QString guard = QStringLiteral("window.orvantaBridge && window.orvantaBridge.");

// The calls without the guard, texts decoded: "markdown(stream):text".
QStringList calls(const QStringList& scripts)
{
    static const QRegularExpression markdown(QStringLiteral(R"(^setMarkdownFromBase64\('([^']*)', '(\w+)'\);$)"));
    static const QRegularExpression prompt(QStringLiteral(R"(^setPromptFromBase64\('([^']*)'\);$)"));
    QStringList result;
    for (const QString& script : scripts) {
        EXPECT_TRUE(script.startsWith(guard)) << script.toStdString();
        const QString call = script.mid(guard.size());
        if (const auto m = markdown.match(call); m.hasMatch())
            result.append(QStringLiteral("markdown(%1):%2")
                              .arg(m.captured(2), QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()))));
        else if (const auto p = prompt.match(call); p.hasMatch())
            result.append(QStringLiteral("prompt:") + QString::fromUtf8(QByteArray::fromBase64(p.captured(1).toLatin1())));
        else
            result.append(call);
    }
    return result;
}

class RendererTest : public ::testing::Test {
protected:
    RendererTest()
    {
        auto timer = std::make_unique<FakeTimer>();
        m_timer = timer.get();
        m_renderer = std::make_unique<MarkdownStreamRenderer>(std::move(timer));
        m_renderer->attach(m_sink);
    }

    QStringList sent()
    {
        QStringList result = calls(m_sink->scripts);
        m_sink->scripts.clear();
        return result;
    }

    std::shared_ptr<RecordingSink> m_sink = std::make_shared<RecordingSink>();
    FakeTimer* m_timer = nullptr;
    std::unique_ptr<MarkdownStreamRenderer> m_renderer;
};

TEST_F(RendererTest, NothingReachesThePageBeforeItIsReadyThenEverythingOwedInOrder)
{
    m_renderer->updateFontSize(24);
    m_renderer->updateLoading(true);
    m_renderer->setPrompt(QStringLiteral("Ünï 'q' \"x\" </script>"));
    m_renderer->appendMarkdown(QStringLiteral("# Sum"));
    m_renderer->appendMarkdown(QStringLiteral("mary"));
    EXPECT_TRUE(sent().isEmpty());

    m_renderer->handlePageReady();
    EXPECT_EQ(sent(), QStringList({"setFontSize(24.00);", "setLoading(true);", "prompt:Ünï 'q' \"x\" </script>",
                          "resetContent();", "markdown(stream):# Summary"}));
    m_renderer->setPrompt(std::nullopt);
    m_renderer->updateFontSize(0.5);
    m_renderer->updateFontSize(1);
    EXPECT_EQ(sent(), QStringList({"prompt:", "setFontSize(1.00);", "setFontSize(1.00);"}));
}

TEST_F(RendererTest, AGrowingTextIsSentWholeOncePerWindow)
{
    m_renderer->handlePageReady();
    sent();
    // Thirty pieces five milliseconds apart span two windows.
    QString whole;
    int elapsed = 0;
    for (int piece = 0; piece < 30; ++piece) {
        const QString text = QStringLiteral("w%1 ").arg(piece);
        whole += text;
        m_renderer->appendMarkdown(text);
        elapsed += 5;
        if (elapsed >= MarkdownStreamRenderer::flushWindow.count()) {
            m_timer->elapse();
            elapsed = 0;
        }
    }
    m_timer->elapse();
    EXPECT_EQ(m_timer->delay(), MarkdownStreamRenderer::flushWindow);
    const QStringList markdown = sent();
    ASSERT_EQ(markdown.size(), 2);
    EXPECT_TRUE(whole.startsWith(markdown[0].section(':', 1)));
    EXPECT_EQ(markdown[1], QStringLiteral("markdown(stream):") + whole);
}

TEST_F(RendererTest, AReplaceGoesOutAtOnceAndDropsAWaitingFlush)
{
    m_renderer->handlePageReady();
    sent();
    m_renderer->appendMarkdown(QStringLiteral("draft"));
    m_renderer->replace(QStringLiteral("final"));
    m_timer->elapse();
    EXPECT_EQ(sent(), QStringList{"markdown(replace):final"});

    m_renderer->appendMarkdown(QStringLiteral(" text"));
    m_renderer->finishStreaming();
    m_timer->elapse();
    EXPECT_EQ(sent(), QStringList({"markdown(stream):final text", "setLoading(false);"}));
}

TEST_F(RendererTest, ANewPageGetsTheTextAsAReplaceAndAnEmptyOneGetsNone)
{
    m_renderer->handlePageReady();
    EXPECT_EQ(sent(), QStringList({"prompt:", "resetContent();"}));

    m_renderer->replace(QStringLiteral("kept"));
    sent();
    const auto second = std::make_shared<RecordingSink>();
    m_renderer->attach(second);
    m_renderer->handlePageReady();
    EXPECT_EQ(calls(second->scripts), QStringList({"prompt:", "resetContent();", "markdown(replace):kept"}));
    EXPECT_TRUE(sent().isEmpty());
}

TEST_F(RendererTest, AResetBeforeTheReadyPageIsOwedAsResetAndAnEmptyReplace)
{
    m_renderer->appendMarkdown(QStringLiteral("old"));
    m_renderer->resetContent();
    m_renderer->handlePageReady();
    EXPECT_EQ(sent(), QStringList({"prompt:", "resetContent();", "markdown(replace):"}));

    m_renderer->replace(QStringLiteral("previous"));
    sent();
    // A new run keeps the previous summary, dimmed, until its first text.
    m_renderer->prepareForStreaming(18);
    EXPECT_EQ(sent(), QStringList({"setFontSize(18.00);", "setLoading(true);", "dimContent();"}));
    m_renderer->appendMarkdown(QStringLiteral("New"));
    m_timer->elapse();
    EXPECT_EQ(sent(), QStringList({"resetContent();", "markdown(stream):New"}));
}

TEST_F(RendererTest, APageThatIsGoneReceivesNothingAndOwesNothing)
{
    m_renderer->handlePageReady();
    m_renderer->replace(QStringLiteral("text"));
    m_sink.reset();
    m_renderer->updateFontSize(20);
    m_renderer->appendMarkdown(QStringLiteral(" more"));
    m_timer->elapse();

    // What the lost page was owed is not sent again to the next one.
    const auto next = std::make_shared<RecordingSink>();
    m_renderer->attach(next);
    m_renderer->handlePageReady();
    EXPECT_EQ(calls(next->scripts), QStringList({"prompt:", "resetContent();", "markdown(replace):text more"}));
}

} // namespace
