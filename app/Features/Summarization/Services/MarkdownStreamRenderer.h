#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Summarization {

// Runs one script in the summary page; the page's web view provides it, a
// recording sink stands in for it in tests.
class ScriptSink {
public:
    virtual ~ScriptSink() = default;
    virtual void run(const QString& script) = 0;
};

// The wait before a growing text is sent again; a fake drives it in tests.
class FlushTimer {
public:
    virtual ~FlushTimer() = default;
    // Calls `fire` once after `delay` unless stopped first.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The application's end of the summary page's script bridge: it holds the
// whole current Markdown, the prompt, the font size and the loading state,
// turns each change into one call of `window.orvantaBridge`, keeps what it
// owes the page until the page is ready, and sends a growing text at most
// once per flush window. Texts reach scripts only as Base64 of their UTF-8
// bytes. Main thread.
class MarkdownStreamRenderer {
public:
    static constexpr std::chrono::milliseconds flushWindow{120};

    // `timer` null: a single-shot timer on the main thread's event loop.
    explicit MarkdownStreamRenderer(std::unique_ptr<FlushTimer> timer = {});
    ~MarkdownStreamRenderer();
    MarkdownStreamRenderer(const MarkdownStreamRenderer&) = delete;
    MarkdownStreamRenderer& operator=(const MarkdownStreamRenderer&) = delete;

    // None clears the prompt shown above the summary.
    void setPrompt(const std::optional<QString>& prompt);
    // A complete text, sent at once; a waiting flush is dropped.
    void replace(const QString& markdown);
    // A streamed piece; the whole text goes out when the flush window ends.
    void appendMarkdown(const QString& piece);
    // Sends the whole text now and turns loading off.
    void finishStreaming();
    void resetContent();
    // Reset, font size and loading on, before a run.
    void prepareForStreaming(double fontSize);
    // Sizes of 1 or less are sent as 1.
    void updateFontSize(double size);
    void updateLoading(bool isLoading);

    // A (new) page: it counts as not ready, and gets the prompt, a reset and
    // the current text once it is. A sink that is gone receives nothing;
    // what it was owed counts as delivered.
    void attach(const std::shared_ptr<ScriptSink>& sink);
    void handlePageReady();

    const QString& currentMarkdown() const { return m_currentMarkdown; }

private:
    enum class RenderReason {
        stream,
        replace,
    };

    void evaluate(const QString& call);
    void applyPendingStyling();
    void resetContentIfNeeded();
    void sendMarkdown(RenderReason reason);
    void scheduleFlush(RenderReason reason);
    void sendPrompt();

    std::unique_ptr<FlushTimer> m_timer;
    std::weak_ptr<ScriptSink> m_sink;
    bool m_isPageReady = false;
    QString m_currentMarkdown;
    std::optional<RenderReason> m_pendingRenderReason;
    std::optional<double> m_pendingFontSize;
    std::optional<bool> m_pendingLoadingState;
    std::optional<QString> m_pendingPrompt;
    bool m_needsReset = true;
    std::optional<QString> m_currentPrompt;
    // Guards the timer's callback against a renderer that is gone.
    std::shared_ptr<MarkdownStreamRenderer*> m_self;
};

} // namespace Summarization
