#pragma once

// What the run tests of the editor share: waiting for the store, a done job
// written before the start, a local language-model server in the settings,
// and the job's record as another program reads it from disk.

#include "Store/Files/FilesJobStore.h"
#include "Store/Model/InputLangauge.h"
#include "Store/Model/InputVoiceModel.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <type_traits>

template <typename T> T await(QFuture<T> future)
{
    using namespace std::chrono_literals;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }, 30s));
    if constexpr (!std::is_void_v<T>)
        return future.result();
    else
        future.waitForFinished();
}

struct DoneSegment {
    qint64 startMillis;
    qint64 endMillis;
    QString text;
};

struct WrittenJob {
    QString id;
    QString directory;
};

// A done job named `name` written through the store under `home`'s jobs
// folder, as speech recognition left it: an eight-second tone as its medium
// and `segments` as its transcript.
inline WrittenJob writeDoneJob(const QString& home, const QString& name, const QList<DoneSegment>& segments)
{
    const QString media = home + "/" + name + ".wav";
    EXPECT_TRUE(TestSupport::makeMedia({"-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-ar", "44100"}, media));
    const QString jobs = home + "/data/jobs";
    EXPECT_TRUE(QDir().mkpath(jobs));
    auto store = Store::FilesJobStore::create(Store::JobCategory::standard, {QUrl::fromLocalFile(media)}, jobs,
        std::nullopt, Store::InputVoiceModel{QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::en},
        Store::InputLangauge{Sonari::VoiceLanguage::en, Sonari::VoiceLanguage::en}, name);
    const WrittenJob written{store->id(), store->directory()};
    const auto job = await(store->job());
    EXPECT_EQ(job.originals().size(), 1);
    if (job.originals().isEmpty())
        return written;
    for (const DoneSegment& segment : segments)
        await(store->addSegment(segment.startMillis, segment.endMillis, segment.text, job.originals().first()));
    await(store->finishTranscoding());
    await(store->finishTranscribing());
    await(store->flush());
    return written;
}

// The settings of one local language-model server at `port`, configured
// and active, in their stored form.
inline QJsonObject activeLocalServerSettings(quint16 port)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QJsonObject configuration{{"id", id}, {"provider", "ollama"}, {"modelId", "llama3"},
        {"displayName", "Llama 3"}, {"baseURL", QStringLiteral("http://127.0.0.1:%1").arg(port)},
        {"dateCreated", 787000000.0}};
    return QJsonObject{
        {"summarization.configurations", QJsonArray{configuration}}, {"summarization.active_configuration_id", id}};
}

// The segments of the job's record as Debian's Python reads the property
// list: "text|speaker" per segment, in order.
inline QStringList storedSegments(const QString& jobDir)
{
    const QString script = QStringLiteral(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    job = plistlib.load(f)
names = {str(t['id']).upper(): t['content'] for t in job.get('tags', [])}
for s in job['segments']:
    print(s['content'] + '|' + names.get(str(s.get('tag', '')).upper(), ''))
)");
    const TestSupport::ProcessResult result
        = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"), {"-c", script, jobDir + "/job.plist"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
}

// Every field of every segment of the job's record on disk (id, times, text,
// speaker, label, comment, source), in order, as one text to compare.
inline QString storedSegmentRecords(const QString& jobDir)
{
    const QString script = QStringLiteral(R"(
import json, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    job = plistlib.load(f)
print(json.dumps(job['segments'], default=str, sort_keys=True))
)");
    const TestSupport::ProcessResult result
        = TestSupport::runProgram(QStringLiteral("/usr/bin/python3"), {"-c", script, jobDir + "/job.plist"});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    return QString::fromUtf8(result.out).trimmed();
}
