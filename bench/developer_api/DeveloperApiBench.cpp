// The local developer API of the built application under load: wrk for ten
// seconds on the status route and on the list of 1,000 jobs, over 50
// connections from two threads, with the access token. The median latency of
// 50 clients at once is the figure to watch: the routes answer from what the
// main thread last published, so it stays far below the main thread's own
// pace. Rate and latency are read here, not asserted; the bounded load test
// guards correctness.
//
//   xvfb-run -a dbus-run-session -- developer_api_bench [--benchmark_filter=status|transcriptions]

#include "Store/Files/FilesJobStore.h"
#include "Utilities/FileSystem/Directories.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/RealApplication.h"
#include "TestSupport/WaitUntil.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <benchmark/benchmark.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

constexpr int kJobs = 1000;
constexpr int kConnections = 50;
constexpr int kSeconds = 10;

struct Application {
    std::unique_ptr<TestSupport::RealApplication> app;
    quint16 port = 0;
    QString token;
    // Why the benchmarks cannot run; empty when they can.
    QString error;

    QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path); }

    QByteArray get(const QString& path) const
    {
        return app
            ->run(QStringLiteral("curl"),
                {QStringLiteral("-s"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + token,
                    url(path)})
            .toUtf8();
    }
};

// The application with its server on, serving 1,000 jobs made through the
// store before it started.
Application start()
{
    Application served;
    served.app = std::make_unique<TestSupport::RealApplication>(QStringLiteral(ORVANTA_EXECUTABLE));
    if (const QString missing = TestSupport::RealApplication::missing(); !missing.isEmpty()) {
        served.error = QStringLiteral("missing: ") + missing;
        return served;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("wrk")).isEmpty()) {
        served.error = QStringLiteral("missing: wrk (scripts/install-deps installs it)");
        return served;
    }
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    served.port = probe.serverPort();
    probe.close();

    qputenv("ORVANTA_HOME", QFile::encodeName(served.app->home()));
    const QString tone = served.app->filePath(QStringLiteral("tone.wav"));
    if (!TestSupport::makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("sine=frequency=440:duration=2:sample_rate=16000")},
            tone)) {
        served.error = QStringLiteral("ffmpeg could not make the jobs' input");
        return served;
    }
    for (int i = 0; i < kJobs; ++i) {
        Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(tone)}, Directories::jobs(),
            std::nullopt, {QStringLiteral("apple-transcription-multilingual"), Sonari::VoiceLanguage::auto_},
            {Sonari::VoiceLanguage::auto_, Sonari::VoiceLanguage::auto_}, QStringLiteral("Talk %1").arg(i + 1));
    }
    Store::FilesJobStore::waitForPendingWrites(30s);

    served.app->writeSettings({{QStringLiteral("developer.serverEnabled"), true},
        {QStringLiteral("developer.serverPort"), served.port},
        {QStringLiteral("models.active"), QStringLiteral("apple-transcription-multilingual")}});
    QString error;
    if (!served.app->start({}, &error) || !served.app->waitForWindow(QStringLiteral("Orvanta"), 60s)) {
        served.error = QStringLiteral("the application did not start: ") + error + served.app->output();
        return served;
    }
    const bool listed = TestSupport::waitUntil(
        [&] {
            QFile file(served.app->filePath(QStringLiteral("data/developer-api-token")));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            served.token = QString::fromLatin1(file.readAll().trimmed());
            const QJsonArray list = QJsonDocument::fromJson(served.get(QStringLiteral("/api/v1/transcriptions")))
                                        .object()
                                        .value(QStringLiteral("transcriptions"))
                                        .toArray();
            return list.size() == kJobs;
        },
        60s);
    if (!listed)
        served.error = QStringLiteral("the server did not list the jobs: ") + served.app->output();
    return served;
}

Application& servedApplication()
{
    static Application served = start();
    return served;
}

// A wrk duration ("812.00us", "1.23ms", "2.01s") in milliseconds.
double milliseconds(const QString& value, const QString& unit)
{
    const double number = value.toDouble();
    if (unit == QLatin1String("us"))
        return number / 1000.0;
    if (unit == QLatin1String("s"))
        return number * 1000.0;
    if (unit == QLatin1String("m"))
        return number * 60'000.0;
    return number;
}

void wrk(benchmark::State& state, const char* path)
{
    Application& served = servedApplication();
    if (!served.error.isEmpty()) {
        state.SkipWithError(qPrintable(served.error));
        return;
    }
    QString said;
    for (auto _ : state) {
        said = served.app->run(QStringLiteral("wrk"),
            {QStringLiteral("-t2"), QStringLiteral("-c%1").arg(kConnections), QStringLiteral("-d%1s").arg(kSeconds),
                QStringLiteral("--latency"), QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + served.token,
                served.url(QString::fromLatin1(path))},
            nullptr, std::chrono::seconds(kSeconds + 30));
        state.SetIterationTime(kSeconds);
    }
    const auto number = [&](const char* pattern) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(pattern)).match(said);
        return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    };
    const auto latency = [&](const char* pattern) {
        const QRegularExpressionMatch match = QRegularExpression(QString::fromLatin1(pattern)).match(said);
        return match.hasMatch() ? milliseconds(match.captured(1), match.captured(2)) : -1.0;
    };
    state.counters["requests_per_s"] = number(R"(Requests/sec:\s+([\d.]+))");
    state.counters["latency_avg_ms"] = latency(R"(Latency\s+([\d.]+)(us|ms|s|m)\s)");
    state.counters["latency_p50_ms"] = latency(R"(50%\s+([\d.]+)(us|ms|s|m))");
    state.counters["latency_p99_ms"] = latency(R"(99%\s+([\d.]+)(us|ms|s|m))");
    state.counters["requests"] = number(R"((\d+) requests in)");
    // Anything but 200 is a fault to look into.
    state.counters["non_2xx"] = std::max(0.0, number(R"(Non-2xx or 3xx responses:\s+(\d+))"));
    state.counters["socket_errors"] = std::max(0.0, number(R"(Socket errors:.*timeout (\d+))"));
    if (state.counters["requests_per_s"] < 0)
        state.SkipWithError(qPrintable(QStringLiteral("wrk said: ") + said));
}

BENCHMARK_CAPTURE(wrk, status, "/api/v1/status")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(wrk, transcriptions, "/api/v1/transcriptions")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    servedApplication().app.reset();
    return 0;
}
