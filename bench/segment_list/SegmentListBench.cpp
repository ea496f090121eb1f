// 10,000 segments of two speakers in the segment list, drawn offscreen.
// Goals (read, not asserted): 16 ms for a page scroll, a commit and a
// keystroke; 1 ms for a playing tick; 50 ms to the first screen.

#include "Screens/Transcript/Views/SegmentsList.h"
#include "Screens/Transcript/Views/SegmentsView.h"
#include "Screens/Transcript/Views/TrascriptContentView.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Models/Settings/General.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Models/Settings/TermList.h"
#include "Models/Settings/Transcript.h"
#include "Screens/Transcript/Models/PlayerControl.h"
#include "Screens/Transcript/Models/SegmentsController.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Model/ArtefactKind.h"
#include "Store/Model/StoredJob.h"
#include "Store/Model/VoiceModelCatalogue.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Store;

class Catalogue final : public VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
};

class StillPlayer final : public TranscriptView::PlayerControl {
public:
    bool isPlaying() const override { return false; }
    double currentTime() const override { return time; }
    bool hasError() const override { return false; }
    void seek(double) override { }
    void play() override { }
    void pause() override { }
    void moveTo(double seconds)
    {
        time = seconds;
        Q_EMIT currentTimeChanged();
    }
    double time = 0;
};

template <typename T> T settle(QFuture<T> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return future.result();
}

void settle(QFuture<void> future)
{
    while (!future.isFinished())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A job of `count` segments, each a sentence or two, alternating speakers
// every few segments, opened as the editor opens it.
struct LongTranscript {
    QTemporaryDir dir;
    std::shared_ptr<FilesJobStore> store;
    std::optional<LinkableArtefact> audio;
    std::unique_ptr<SettingsStore> settingsStore = SettingsStore::inMemory();
    SettingsSections::Transcript settings{*settingsStore};
    Model::TranscriptPtr transcript;
    StillPlayer player;
    std::unique_ptr<TranscriptView::TrascriptContentView> view;

    explicit LongTranscript(int count)
    {
        VoiceModelCatalogue::replaceShared(std::make_shared<Catalogue>());
        store = FilesJobStore::create(JobCategory::standard, {}, dir.filePath(QStringLiteral("jobs")), std::nullopt,
            {QStringLiteral("base-ggml"), Sonari::VoiceLanguage::en},
            {Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en});
        audio = store->artefacts()->newArtefact(OriginalArtefactKind(), QStringLiteral("talk"), QStringLiteral("wav"));
        const QString folder = store->directory();
        store->flush().waitForFinished();
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        QFile file(folder + QStringLiteral("/job.plist"));
        file.open(QIODevice::ReadOnly);
        StoredJob job = StoredJob::fromData(file.readAll());
        file.close();
        for (int i = 0; i < count; ++i) {
            const QString text = i % 3 == 0
                ? QStringLiteral("Segment %1 says a little more than one line would hold, so that it wraps at the "
                                 "width of an ordinary window and takes two lines there.")
                      .arg(i)
                : QStringLiteral("Segment %1 is short.").arg(i);
            job.segments.append(StoredSegment{QStringLiteral("s%1").arg(i), i * 2000LL, i * 2000LL + 1900, text,
                (i / 4) % 2 ? a : b, std::nullopt, std::nullopt, audio->meta()});
        }
        job.tags = {{a, QStringLiteral("Alice"), 0x2F6FDBFF}, {b, QStringLiteral("Bob"), 0xD93A30FF}};
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(job.toData());
        file.close();
        store.reset();
        store = FilesJobStore::open(folder, *VoiceModelCatalogue::shared(), {});
        transcript = settle(Model::Transcript::restore({store, &settings, nullptr}, false));
    }

    void show()
    {
        view = std::make_unique<TranscriptView::TrascriptContentView>(
            transcript, nullptr, nullptr, TranscriptView::EditorSettings{nullptr, &settings, nullptr, nullptr}, &player);
        view->segmentsView()->setStage(Model::TranscribeStatus::Stage::done);
        view->resize(900, 700);
        view->show();
        QCoreApplication::processEvents();
    }
    TranscriptView::SegmentsList* list() const { return view->segmentsView()->list(); }
    void repaint() const
    {
        QCoreApplication::processEvents();
        list()->viewport()->repaint();
    }
};

constexpr int segmentCount = 10'000;

LongTranscript& shared()
{
    // Never destroyed: it must not outlive the application object's end.
    static LongTranscript* transcript = new LongTranscript(segmentCount);
    if (!transcript->view)
        transcript->show();
    return *transcript;
}

void FirstScreen(benchmark::State& state)
{
    LongTranscript& job = shared();
    for (auto _ : state) {
        job.view.reset();
        job.show();
        job.repaint();
    }
}
BENCHMARK(FirstScreen)->Unit(benchmark::kMillisecond);

void FullLayout(benchmark::State& state)
{
    LongTranscript& job = shared();
    // Away from its top, the list lays every row out in one pass.
    QScrollBar* bar = job.list()->verticalScrollBar();
    bar->setValue(1);
    for (auto _ : state) {
        job.list()->segmentDelegate()->invalidate();
        job.list()->doItemsLayout();
    }
    bar->setValue(0);
}
BENCHMARK(FullLayout)->Unit(benchmark::kMillisecond);

void PageScroll(benchmark::State& state)
{
    LongTranscript& job = shared();
    QScrollBar* bar = job.list()->verticalScrollBar();
    for (auto _ : state) {
        bar->setValue(bar->value() + bar->pageStep() >= bar->maximum() ? 0 : bar->value() + bar->pageStep());
        job.repaint();
    }
}
BENCHMARK(PageScroll)->Unit(benchmark::kMillisecond);

void WidthChange(benchmark::State& state)
{
    LongTranscript& job = shared();
    int step = 0;
    for (auto _ : state) {
        job.view->resize(880 + (step++ % 2) * 40, 700);
        job.list()->doItemsLayout();
        job.repaint();
    }
}
BENCHMARK(WidthChange)->Unit(benchmark::kMillisecond);

void CommitToRepaint(benchmark::State& state)
{
    LongTranscript& job = shared();
    const Model::VisibleSegmentPtr segment = job.transcript->visibleSegments().at(5);
    int step = 0;
    for (auto _ : state) {
        segment->setText(QStringLiteral("Edited %1").arg(step++));
        job.transcript->rebuild(true);
        job.repaint();
    }
}
BENCHMARK(CommitToRepaint)->Unit(benchmark::kMillisecond);

void KeystrokeAddingALine(benchmark::State& state)
{
    LongTranscript& job = shared();
    job.list()->scrollToTop();
    // The benchmark runs this more than once: the editor stays open between
    // runs, and asking for it again would fail.
    auto* editor = job.list()->viewport()->findChild<QPlainTextEdit*>();
    if (!editor) {
        job.list()->openEditor(2, TranscriptView::SegmentDelegate::Part::text);
        editor = job.list()->viewport()->findChild<QPlainTextEdit*>();
    }
    if (!editor) {
        state.SkipWithError("the text editor did not open");
        return;
    }
    for (auto _ : state) {
        editor->insertPlainText(QStringLiteral("\nline"));
        job.repaint();
    }
}
BENCHMARK(KeystrokeAddingALine)->Unit(benchmark::kMillisecond);

void PlayingTick(benchmark::State& state)
{
    LongTranscript& job = shared();
    double t = 0;
    for (auto _ : state) {
        t += 0.05;
        job.player.moveTo(t);
    }
}
BENCHMARK(PlayingTick)->Unit(benchmark::kMicrosecond);

void Append(benchmark::State& state)
{
    LongTranscript& job = shared();
    std::int64_t start = segmentCount * 2000LL;
    for (auto _ : state) {
        settle(job.transcript->append(Dorvel::Segment(start, start + 1500, QStringLiteral("More words"), std::nullopt), *job.audio));
        start += 2000;
        job.repaint();
    }
}
BENCHMARK(Append)->Unit(benchmark::kMillisecond);

void Filter(benchmark::State& state)
{
    LongTranscript& job = shared();
    const QUuid alice = job.transcript->tags()->all().first()->id();
    bool on = false;
    for (auto _ : state) {
        on = !on;
        job.transcript->setFilteredSpeakers(on ? QSet<QUuid>{alice} : QSet<QUuid>{});
        job.repaint();
    }
}
BENCHMARK(Filter)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
