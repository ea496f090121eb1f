// A transcript of 10,000 to 40,000 segments of two speakers written in every
// export format, as the export menu writes it. Goals (read, not asserted):
// for 20,000 segments a PDF in under 0.5 s of CPU and every other format,
// the Word document among them, in under 0.2 s, each growing in step with
// the number of segments (the reported complexity is O(N)).
//
// `--write-outputs=FOLDER` first writes each format's document of 20,000
// segments into FOLDER, so two builds' outputs can be compared.

#include "Processing/Export/Exporter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>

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

qsizetype exportedSize(const Exporter& exporter)
{
    qsizetype size = 0;
    exporter.exportDocument([&](const Exporter::ResultContent& content, const QString&) {
        size = std::visit([](const auto& document) { return qsizetype(document.size()); }, content);
    });
    return size;
}

void ExportOfSegments(benchmark::State& state, Exporter::Format format)
{
    Exporter exporter(transcript(int(state.range(0))), Exporter::Options{});
    exporter.usingFormat(format).withProjectName(QStringLiteral("Weekly sync"));
    for (auto _ : state)
        benchmark::DoNotOptimize(exportedSize(exporter));
    state.SetComplexityN(state.range(0));
}

bool writeOutputs(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    Exporter exporter(transcript(20'000), Exporter::Options{});
    exporter.withProjectName(QStringLiteral("Weekly sync"));
    bool written = true;
    for (const Exporter::Format format : Exporter::allFormats()) {
        exporter.usingFormat(format).exportDocument([&](const Exporter::ResultContent& content, const QString& ext) {
            QFile file(QDir(folder).filePath(QStringLiteral("20000.") + ext));
            const QByteArray bytes = std::holds_alternative<QByteArray>(content)
                ? std::get<QByteArray>(content)
                : std::get<QString>(content).toUtf8();
            written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && written;
        });
    }
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const char* const writeOption = "--write-outputs=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], writeOption, std::strlen(writeOption)) != 0)
            continue;
        const QString folder = QString::fromLocal8Bit(argv[i] + std::strlen(writeOption));
        if (!writeOutputs(folder)) {
            std::fprintf(stderr, "Could not write the outputs into %s\n", qUtf8Printable(folder));
            return 1;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        break;
    }
    for (const Exporter::Format format : Exporter::allFormats()) {
        const std::string name = "ExportOfSegments/" + Exporter::ext(format).toStdString();
        benchmark::RegisterBenchmark(name.c_str(), ExportOfSegments, format)
            ->Arg(10'000)
            ->Arg(20'000)
            ->Arg(40'000)
            ->Unit(benchmark::kMillisecond)
            ->Complexity(benchmark::oN);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
