// A 20,000-character answer arriving in 5-character pieces, 2 ms apart on a
// simulated clock, through the renderer into a page that renders each send
// as the summary page does (Markdown to HTML blocks in the host). Printed,
// not asserted: the sends, the bytes of scripts and HTML that cross the
// bridge, and the time spent rendering.

#include "Features/Summarization/Services/MarkdownStreamRenderer.h"
#include "Features/Summarization/Utilities/MarkdownHtml.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QRegularExpression>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;

struct SimulatedTime {
    std::chrono::milliseconds now{0};
};

class SimulatedTimer final : public Summarization::FlushTimer {
public:
    explicit SimulatedTimer(std::shared_ptr<SimulatedTime> time)
        : m_time(std::move(time))
    {
    }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_deadline = m_time->now + delay;
        m_fire = std::move(fire);
    }
    void stop() override { m_fire = nullptr; }
    bool isActive() const override { return bool(m_fire); }
    void advance()
    {
        if (m_fire && m_time->now >= m_deadline)
            std::exchange(m_fire, nullptr)();
    }

private:
    std::shared_ptr<SimulatedTime> m_time;
    std::chrono::milliseconds m_deadline{0};
    std::function<void()> m_fire;
};

// Renders every Markdown send the way the page's host does.
class RenderingSink final : public Summarization::ScriptSink {
public:
    void run(const QString& script) override
    {
        static const QRegularExpression markdown(QStringLiteral(R"(setMarkdownFromBase64\('([^']*)')"));
        scriptBytes += script.toUtf8().size();
        const QRegularExpressionMatch match = markdown.match(script);
        if (!match.hasMatch())
            return;
        ++sends;
        const QString text = QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
        const auto start = std::chrono::steady_clock::now();
        const QStringList blocks = Summarization::MarkdownHtml::renderBlocks(text);
        renderTime += std::chrono::steady_clock::now() - start;
        for (const QString& block : blocks)
            htmlBytes += block.toUtf8().size();
    }

    long sends = 0;
    long scriptBytes = 0;
    long htmlBytes = 0;
    std::chrono::steady_clock::duration renderTime{};
};

QString answer()
{
    QString text;
    int section = 0;
    while (text.size() < 20000) {
        ++section;
        text += QStringLiteral("## Section %1\n\nThe team discussed the **budget**, the plan and the next steps in"
                               " detail, with [notes](https://example.com/%1).\n\n")
                    .arg(section);
        for (int i = 1; i <= 4; ++i)
            text += QStringLiteral("- Item %1 of section %2 with a few more words\n").arg(i).arg(section);
        text += QStringLiteral("\n| Owner | Task |\n|---|---|\n| Ana | Draft %1 |\n\n").arg(section);
    }
    return text.left(20000);
}

void streamLongAnswer(benchmark::State& state)
{
    const QString text = answer();
    RenderingSink totals;
    for (auto _ : state) {
        auto time = std::make_shared<SimulatedTime>();
        auto* timer = new SimulatedTimer(time);
        Summarization::MarkdownStreamRenderer renderer{std::unique_ptr<Summarization::FlushTimer>(timer)};
        auto sink = std::make_shared<RenderingSink>();
        renderer.attach(sink);
        renderer.handlePageReady();
        renderer.prepareForStreaming(24);
        for (qsizetype at = 0; at < text.size(); at += 5) {
            renderer.appendMarkdown(text.mid(at, 5));
            time->now += 2ms;
            timer->advance();
        }
        renderer.finishStreaming();
        totals = *sink;
    }
    state.counters["sends"] = double(totals.sends);
    state.counters["script_kB"] = double(totals.scriptBytes) / 1024.0;
    state.counters["html_kB"] = double(totals.htmlBytes) / 1024.0;
    state.counters["render_ms"] = std::chrono::duration<double, std::milli>(totals.renderTime).count();
}

} // namespace

BENCHMARK(streamLongAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
