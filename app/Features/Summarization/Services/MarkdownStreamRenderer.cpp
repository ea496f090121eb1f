#include "Features/Summarization/Services/MarkdownStreamRenderer.h"

#include <QByteArray>
#include <QTimer>

namespace Summarization {

namespace {

QString base64(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

class MainLoopTimer final : public FlushTimer {
public:
    MainLoopTimer() { m_timer.setSingleShot(true); }

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

} // namespace

MarkdownStreamRenderer::MarkdownStreamRenderer(std::unique_ptr<FlushTimer> timer)
    : m_timer(timer ? std::move(timer) : std::make_unique<MainLoopTimer>())
    , m_self(std::make_shared<MarkdownStreamRenderer*>(this))
{
}

MarkdownStreamRenderer::~MarkdownStreamRenderer()
{
    *m_self = nullptr;
    m_timer->stop();
}

void MarkdownStreamRenderer::evaluate(const QString& call)
{
    // The guard makes a call that comes before the page's bridge harmless.
    if (const auto sink = m_sink.lock())
        sink->run(QStringLiteral("window.orvantaBridge && window.orvantaBridge.") + call + QLatin1Char(';'));
}

void MarkdownStreamRenderer::applyPendingStyling()
{
    if (m_pendingFontSize) {
        evaluate(QString::asprintf("setFontSize(%.2f)", *m_pendingFontSize));
        m_pendingFontSize.reset();
    }
    if (m_pendingLoadingState) {
        evaluate(QStringLiteral("setLoading(%1)").arg(*m_pendingLoadingState ? "true" : "false"));
        m_pendingLoadingState.reset();
    }
}

void MarkdownStreamRenderer::resetContentIfNeeded()
{
    if (!m_isPageReady || !m_needsReset)
        return;
    evaluate(QStringLiteral("resetContent()"));
    m_needsReset = false;
}

void MarkdownStreamRenderer::sendMarkdown(RenderReason reason)
{
    if (!m_isPageReady) {
        m_pendingRenderReason = reason;
        return;
    }
    applyPendingStyling();
    resetContentIfNeeded();
    evaluate(QStringLiteral("setMarkdownFromBase64('%1', '%2')")
                 .arg(base64(m_currentMarkdown),
                     reason == RenderReason::stream ? QStringLiteral("stream") : QStringLiteral("replace")));
    m_pendingRenderReason.reset();
}

void MarkdownStreamRenderer::scheduleFlush(RenderReason reason)
{
    m_pendingRenderReason = reason;
    if (!m_isPageReady)
        return;
    if (reason == RenderReason::replace) {
        sendMarkdown(reason);
        return;
    }
    // The first piece opens the window and later ones ride on it: a long
    // answer costs one send per window, not one per piece.
    if (m_timer->isActive())
        return;
    m_timer->start(flushWindow, [self = std::weak_ptr<MarkdownStreamRenderer*>(m_self)] {
        const auto held = self.lock();
        if (held && *held && (*held)->m_pendingRenderReason)
            (*held)->sendMarkdown(RenderReason::stream);
    });
}

void MarkdownStreamRenderer::sendPrompt()
{
    if (!m_pendingPrompt)
        return;
    evaluate(QStringLiteral("setPromptFromBase64('%1')").arg(base64(*m_pendingPrompt)));
    m_pendingPrompt.reset();
}

void MarkdownStreamRenderer::setPrompt(const std::optional<QString>& prompt)
{
    m_currentPrompt = prompt;
    m_pendingPrompt = prompt.value_or(QString());
    if (m_isPageReady)
        sendPrompt();
}

void MarkdownStreamRenderer::replace(const QString& markdown)
{
    m_timer->stop();
    m_currentMarkdown = markdown;
    scheduleFlush(RenderReason::replace);
}

void MarkdownStreamRenderer::appendMarkdown(const QString& piece)
{
    m_currentMarkdown += piece;
    scheduleFlush(RenderReason::stream);
}

void MarkdownStreamRenderer::finishStreaming()
{
    m_timer->stop();
    sendMarkdown(RenderReason::stream);
    updateLoading(false);
}

void MarkdownStreamRenderer::resetContent()
{
    m_timer->stop();
    m_currentMarkdown.clear();
    m_pendingRenderReason = RenderReason::replace;
    m_needsReset = true;
    resetContentIfNeeded();
}

void MarkdownStreamRenderer::prepareForStreaming(double fontSize)
{
    m_timer->stop();
    m_currentMarkdown.clear();
    m_pendingRenderReason = RenderReason::replace;
    m_needsReset = true;
    updateFontSize(fontSize);
    updateLoading(true);
    // The summary on the page stays, dimmed, until the new text starts: the
    // first piece clears it (a page made meanwhile starts empty anyway).
    if (m_isPageReady)
        evaluate(QStringLiteral("dimContent()"));
}

void MarkdownStreamRenderer::updateFontSize(double size)
{
    m_pendingFontSize = size <= 1 ? 1.0 : size;
    if (m_isPageReady)
        applyPendingStyling();
}

void MarkdownStreamRenderer::updateLoading(bool isLoading)
{
    m_pendingLoadingState = isLoading;
    if (m_isPageReady)
        applyPendingStyling();
}

void MarkdownStreamRenderer::attach(const std::shared_ptr<ScriptSink>& sink)
{
    m_sink = sink;
    m_isPageReady = false;
    m_needsReset = true;
    m_pendingPrompt = m_currentPrompt.value_or(QString());
}

void MarkdownStreamRenderer::handlePageReady()
{
    m_isPageReady = true;
    applyPendingStyling();
    sendPrompt();
    resetContentIfNeeded();
    if (m_pendingRenderReason)
        sendMarkdown(*m_pendingRenderReason);
    else if (!m_currentMarkdown.isEmpty())
        sendMarkdown(RenderReason::replace);
}

} // namespace Summarization
