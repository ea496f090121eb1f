// 2,000 jobs of 200 segments each over three years, written through the
// store into a fresh jobs folder. Goals on two cores (read, not asserted):
// load to the first list under 2 s; a keystroke's refilter and rebuild and
// painting 40 rows under 16 ms each.

#include "Features/History/Models/ListModel.h"
#include "Features/History/Models/Model.h"
#include "Features/History/Views/ItemDelegate.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Directories.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

class Catalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

// Runs the event loop until `future` is done. Waits rather than polls: a
// polling loop would take one of the two cores the load is measured on.
void settle(const QFuture<void>& future)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
}

// Resident memory of the process, in kilobytes.
double residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble();
    }
    return 0;
}

// Writes the jobs once for all benchmarks.
void writeJobs()
{
    static bool written = false;
    if (written)
        return;
    written = true;
    const QStringList words{QStringLiteral("weekly"), QStringLiteral("interview"), QStringLiteral("notes"),
        QStringLiteral("planning"), QStringLiteral("call"), QStringLiteral("review"), QStringLiteral("budget")};
    const QDateTime start(QDate(2022, 3, 1), QTime(9, 0));
    for (int job = 0; job < 2000; ++job) {
        QString folder;
        {
            const auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {}, Directories::jobs(),
                std::nullopt, {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
                {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en},
                words[job % words.size()] + u' ' + words[(job / 7) % words.size()] + u' ' + QString::number(job));
            folder = store->directory();
        }
        Store::FilesJobStore::waitForPendingWrites(std::chrono::seconds(30));
        const QString path = QDir(folder).filePath(QStringLiteral("job.plist"));
        Store::StoredJob record = Store::StoredJob::fromData(Store::readRecordFile(path));
        // Spread over three years, a few hours apart.
        record.timestamp = start.addSecs(qint64(job) * 47 * 3600 / 2);
        record.modified = record.timestamp.addSecs(600);
        record.isPinned = job % 97 == 0;
        // Each segment names the metadata of the audio it came from, as the
        // transcriber writes it.
        const QUrl source = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("tr_audio_wav.plist")));
        for (int segment = 0; segment < 200; ++segment) {
            record.segments.append({QStringLiteral("s%1").arg(segment), segment * 3000LL, segment * 3000LL + 2800,
                QStringLiteral("A sentence of the talk, said by one of its speakers."), std::nullopt, std::nullopt,
                std::nullopt, source});
        }
        Store::writeAtomically(path, record.toData());
    }
}

struct Loaded {
    std::unique_ptr<SettingsStore> settings = SettingsStore::inMemory();
    std::unique_ptr<History::Model> history;
    std::unique_ptr<History::ListModel> rows;

    Loaded()
    {
        history = std::make_unique<History::Model>(History::Calendar(), *settings);
        settle(history->load());
        rows = std::make_unique<History::ListModel>(*history);
    }
};

void LoadToFirstList(benchmark::State& state)
{
    writeJobs();
    for (auto _ : state) {
        auto loaded = std::make_unique<Loaded>();
        benchmark::DoNotOptimize(loaded->rows->rowCount());
        state.PauseTiming();
        state.counters["resident_MB"] = residentKilobytes() / 1024.0;
        state.counters["rows"] = loaded->rows->rowCount();
        // Letting go of the jobs is no part of loading them.
        loaded.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(LoadToFirstList)->Unit(benchmark::kMillisecond)->Iterations(3);

void Keystroke(benchmark::State& state, const QString& term)
{
    writeJobs();
    Loaded loaded;
    for (auto _ : state) {
        loaded.history->setSearchText(term);
        loaded.rows->flush();
        benchmark::DoNotOptimize(loaded.rows->rowCount());
        state.PauseTiming();
        loaded.history->setSearchText(QString());
        loaded.rows->flush();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(Keystroke, name, QStringLiteral("interview"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, month, QStringLiteral("march"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, time, QStringLiteral("14:3"))->Unit(benchmark::kMillisecond);

void PaintFortyRows(benchmark::State& state)
{
    writeJobs();
    Loaded loaded;
    QListView list;
    History::ItemDelegate delegate(*loaded.history);
    list.setModel(loaded.rows.get());
    list.setItemDelegate(&delegate);
    list.setUniformItemSizes(false);
    const int rowHeight = delegate.sizeHint(QStyleOptionViewItem(), loaded.rows->index(1)).height();
    list.resize(320, rowHeight * 40);
    list.show();
    QCoreApplication::processEvents();
    QImage image(list.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&image);
        list.viewport()->render(&painter);
    }
}
BENCHMARK(PaintFortyRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("ORVANTA_HOME", QFile::encodeName(home.path()));
    QApplication application(argc, argv);
    Store::VoiceModelCatalogue::replaceShared(std::make_shared<Catalogue>());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
