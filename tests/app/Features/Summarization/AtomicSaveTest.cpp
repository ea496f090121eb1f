#include "StoreHome.h"

#include "TestSupport/WaitUntil.h"

#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Whether `summary` is one value the writer helper saved whole.
::testing::AssertionResult isWhole(const std::optional<Summarization::CachedSummary>& summary)
{
    if (!summary)
        return ::testing::AssertionFailure() << "no summary";
    const qint64 n = summary->prompt.value_or(QString()).toLongLong();
    if (n <= 0)
        return ::testing::AssertionFailure() << "no save number";
    if (summary->text != QString(n * 1000, QChar(char16_t(u'a' + n % 26))))
        return ::testing::AssertionFailure() << "summary of " << summary->text.size() << " characters for save " << n;
    if (summary->inputTokens != n || summary->outputTokens != n)
        return ::testing::AssertionFailure() << "token counts of another save than " << n;
    return ::testing::AssertionSuccess();
}

class AtomicSaveTest : public StoreHome {
protected:
    void TearDown() override
    {
        if (m_writer.state() != QProcess::NotRunning) {
            m_writer.kill();
            m_writer.waitForFinished();
        }
        StoreHome::TearDown();
    }

    QProcess m_writer;
};

TEST_F(AtomicSaveTest, AWriterKilledAtAnyPointLeavesASoundStoreHoldingOneWholeSave)
{
    QRandomGenerator random(QRandomGenerator::global()->generate());
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        m_writer.start(QStringLiteral(SUMMARY_WRITER_HELPER), {storeFile()});
        ASSERT_TRUE(m_writer.waitForStarted());
        // Killed after a random number of saves, in the middle of whatever
        // it is doing by the time the signal lands.
        const int saves = random.bounded(1, 40);
        QByteArray output;
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                output += m_writer.readAllStandardOutput();
                return output.count("saved ") >= saves || m_writer.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(60)));
        ASSERT_EQ(m_writer.state(), QProcess::Running) << m_writer.readAllStandardError().toStdString();
        m_writer.kill();
        ASSERT_TRUE(m_writer.waitForFinished());

        EXPECT_EQ(column(storeFile(), "PRAGMA integrity_check"), QVariantList{"ok"});
        EXPECT_EQ(column(storeFile(), "SELECT COUNT(*) FROM ResponseCache"), QVariantList{1});
        EXPECT_TRUE(isWhole(Summarization::Storage().loadSummary("job")));
        if (HasFailure())
            return;
    }
}

} // namespace
