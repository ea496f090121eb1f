// A transcript of 10,000 to 40,000 segments of two speakers written as PDF.
// Goal (read, not asserted): under 1 s of CPU per 10,000 segments, growing
// in step with the number of segments (the reported complexity is O(N)).

#include "Processing/Export/Exporter.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace {

QList<Exporter::ExportableSegment> transcript(int count)
{
    const QStringList sentences{QStringLiteral("The first figures came in on Monday, as we expected."),
        QStringLiteral("Ffion said the offer was efficient but a little flawed."),
        QStringLiteral("Prices rose 3.5% over the quarter; costs fell slightly."),
        QStringLiteral("We agreed to meet again next week to review the draft.")};
    QList<Exporter::ExportableSegment> segments;
    segments.reserve(count);
    for (int i = 0; i < count; ++i) {
        const qint64 start = qint64(i) * 4000;
        segments.append({start, start + 3500, sentences.at(i % sentences.size()),
            i % 7 < 4 ? QStringLiteral("Host") : QStringLiteral("Guest"), {}});
    }
    return segments;
}

void PdfOfSegments(benchmark::State& state)
{
    const QList<Exporter::ExportableSegment> segments = transcript(int(state.range(0)));
    Exporter::Options options;
    for (auto _ : state) {
        const QString pdf = Exporter::encodePDF(segments, QStringLiteral("Weekly sync"), options);
        benchmark::DoNotOptimize(pdf.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(PdfOfSegments)
    ->Arg(10'000)
    ->Arg(20'000)
    ->Arg(40'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
