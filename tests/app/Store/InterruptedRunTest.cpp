#include "Store/Files/FilesJobStore.h"

#include "StoreFixture.h"

#include "TestSupport/WaitUntil.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <ostream>

using namespace Store;
using Sonari::VoiceLanguage;

namespace {

const InputVoiceModel kRunModel{QStringLiteral("base-ggml"), VoiceLanguage::en};
const InputLangauge kRunLanguage{VoiceLanguage::en, VoiceLanguage::en};

// How far a helper process took the job's transcription run before it was
// killed, and whether the next opening finds the job interrupted.
struct KilledRunCase {
    const char* name;
    const char* stage;
    bool interrupted;
};

void PrintTo(const KilledRunCase& c, std::ostream* os)
{
    *os << c.name;
}

// A job made for the test, and a helper process that takes it to a stage of
// a transcription run.
class KilledRunTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        m_dir = FilesJobStore::create(JobCategory::standard, {}, jobsRoot(), std::nullopt, kRunModel, kRunLanguage)
                    ->directory();
    }
    void TearDown() override
    {
        if (m_helper.state() != QProcess::NotRunning) {
            m_helper.kill();
            m_helper.waitForFinished();
        }
        StoreTest::TearDown();
    }

    // Runs the helper to `stage` and kills it there.
    void killHelperAt(const char* stage)
    {
        m_helper.start(QStringLiteral(TRANSCRIPTION_RUN_HELPER), {m_dir, QString::fromLatin1(stage)});
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            return m_helper.readAllStandardOutput().contains("ready") || m_helper.state() == QProcess::NotRunning;
        }));
        ASSERT_EQ(m_helper.state(), QProcess::Running) << m_helper.readAllStandardError().toStdString();
        m_helper.kill();
        ASSERT_TRUE(m_helper.waitForFinished());
        ASSERT_EQ(m_helper.exitStatus(), QProcess::CrashExit);
    }

    StoredJob onDisk() const { return StoredJob::fromData(readFile(m_dir + QStringLiteral("/job.plist"))); }

    // A new store over the job, as the next start opens it, once whatever
    // opening it wrote is on disk.
    std::shared_ptr<FilesJobStore> reopen() const
    {
        auto store = FilesJobStore::open(m_dir);
        store->flush().waitForFinished();
        return store;
    }

    QString m_dir;
    QProcess m_helper;
};

class InterruptedRunTest : public KilledRunTest, public ::testing::WithParamInterface<KilledRunCase> { };

TEST_P(InterruptedRunTest, TheNextOpeningMarksOnlyARunKilledWhileUnderWay)
{
    killHelperAt(GetParam().stage);

    const auto store = reopen();
    EXPECT_EQ(store->currentJobSnapshot().result().isInterrupted, GetParam().interrupted);
    const StoredJob disk = onDisk();
    EXPECT_EQ(disk.isInterrupted, GetParam().interrupted);
    EXPECT_FALSE(disk.isTranscribing) << "the run is no longer taken for under way";
}

INSTANTIATE_TEST_SUITE_P(Stages, InterruptedRunTest,
    ::testing::Values(KilledRunCase{"killed while transcribing", "begun", true},
        KilledRunCase{"never started", "none", false}, KilledRunCase{"killed after finishing", "finished", false},
        KilledRunCase{"killed after failing", "failed", false}),
    [](const ::testing::TestParamInfo<KilledRunCase>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(KilledRunTest, TheMarkStaysUntilTheNextRunBeginsAndThatRunClearsItByFinishing)
{
    killHelperAt("begun");
    reopen();

    // Opened again (the start after next): still interrupted, from the mark
    // the first opening wrote.
    const auto again = reopen();
    EXPECT_TRUE(again->currentJobSnapshot().result().isInterrupted);
    EXPECT_TRUE(onDisk().isInterrupted);

    // Transcribing again takes the mark off at once.
    again->beginTranscribing().waitForFinished();
    EXPECT_FALSE(again->currentJobSnapshot().result().isInterrupted);
    EXPECT_FALSE(onDisk().isInterrupted);
    EXPECT_TRUE(onDisk().isTranscribing);
    again->finishTranscribing().waitForFinished();
    const StoredJob done = onDisk();
    EXPECT_TRUE(done.isTranscribed);
    EXPECT_FALSE(done.isTranscribing);
    EXPECT_FALSE(reopen()->currentJobSnapshot().result().isInterrupted);
}

} // namespace
