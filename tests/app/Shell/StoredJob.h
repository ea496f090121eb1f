#pragma once

// What the run tests of the editor share: waiting for the store, and the
// job's record as another program reads it from disk.

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QFuture>
#include <QString>
#include <QStringList>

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
