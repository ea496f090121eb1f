// A record of a long transcription: thousands of segments recognised from a
// few transcodings, as the job store writes it after every batch of edits.

#include "Store/Files/ArtefactManager.h"
#include "Store/Files/FilesJobStore.h"
#include "Store/Files/LinkableJob.h"
#include "Store/Model/StoredJob.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace Store;

// A job directory holding `sources` transcodings and a record of `segments`
// segments spread over them.
struct LongJob {
    QTemporaryDir dir;
    std::shared_ptr<ArtefactManager> artefacts;
    StoredJob record;

    LongJob(int segments, int sources)
    {
        const JobFolder folder(dir.path());
        artefacts = ArtefactManager::make(folder);
        QList<LinkableArtefact> transcodings;
        for (int i = 0; i < sources; ++i) {
            const LinkableArtefact original = artefacts->newArtefact(
                OriginalArtefactKind(), QStringLiteral("Track %1").arg(i), QStringLiteral("m4a"));
            transcodings.append(artefacts->newTranscoding(original));
        }
        record.id = QFileInfo(dir.path()).fileName();
        record.dir = folder.url();
        record.meta = folder.recordUrl();
        record.timestamp = record.modified = QDateTime::currentDateTimeUtc();
        record.voiceModel = StoredVoiceModel{QStringLiteral("large-v3-turbo-ggml"), Sonari::VoiceLanguage::en};
        const QUuid speaker = QUuid::createUuid();
        record.tags = {StoredTag{speaker, QStringLiteral("Speaker 1"), 0x3366FFFF}};
        for (int i = 0; i < segments; ++i) {
            record.segments.append(StoredSegment{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
                i * 4000LL, i * 4000LL + 3900, QStringLiteral("A sentence of ordinary length, as people say it."),
                i % 3 ? std::optional<QUuid>(speaker) : std::nullopt, std::nullopt, std::nullopt,
                transcodings[i % sources].meta()});
        }
    }
};

void BM_EncodeRecord(benchmark::State& state)
{
    const LongJob job(int(state.range(0)), 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(job.record.toData());
}
BENCHMARK(BM_EncodeRecord)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_DecodeRecord(benchmark::State& state)
{
    const LongJob job(int(state.range(0)), 3);
    const QByteArray bytes = job.record.toData();
    for (auto _ : state)
        benchmark::DoNotOptimize(StoredJob::fromData(bytes));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeRecord)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Each source's metadata file is read once, however many segments name it.
void BM_BuildJobView(benchmark::State& state)
{
    const LongJob job(int(state.range(0)), 3);
    for (auto _ : state)
        benchmark::DoNotOptimize(LinkableJob::build(job.artefacts, job.record));
}
BENCHMARK(BM_BuildJobView)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
