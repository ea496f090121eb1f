/*
 * Checks that a job's requested and detected languages reach job.plist as one pair, including
 * after a write has failed. Setters change the value in memory at once and the write follows
 * later, so the tests poll the file until the expected pair appears. The fixture supplies the
 * store, and the second test reopens it with a writer that can be made to fail.
 */
#include "Transcript/TranscriptFixture.h"

#include "Models/TrascribeJob/Language.h"

#include <QFile>

#include <atomic>
#include <stdexcept>

using namespace Store;
using Sonari::VoiceLanguage;

namespace {

using LanguageTest = TranscriptTest;

// A missing or unreadable file gives a default record instead of an error, so a polling caller
// simply tries again.
StoredJob onDisk(const QString& directory)
{
    QFile file(directory + QStringLiteral("/job.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The test's writer is not atomic: a read can meet a half-written file.
    try {
        return StoredJob::fromData(file.readAll());
    } catch (const std::exception&) {
        return {};
    }
}

TEST_F(LanguageTest, EveryChangeWritesThePairWithTheStoredModel)
{
    Model::Language lang(m_store, VoiceLanguage::en, VoiceLanguage::en);
    lang.setRequested(VoiceLanguage::fr);
    lang.setDetected(VoiceLanguage::de);
    // The new value can be read before anything has been written.
    EXPECT_EQ(lang.requested(), VoiceLanguage::fr);
    settle(m_store->flush());
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        drain();
        return onDisk(m_store->directory()).language == StoredLanguage{VoiceLanguage::fr, VoiceLanguage::de};
    }));
    const StoredJob job = onDisk(m_store->directory());
    // The voice model has a language of its own, which stays en while the pair becomes fr and de.
    EXPECT_EQ(job.voiceModel.variant, QStringLiteral("base-ggml"));
    EXPECT_EQ(job.voiceModel.lang, VoiceLanguage::en);
}

TEST_F(LanguageTest, AFailedWriteIsReportedAndTheNextChangeWritesTheLatestPair)
{
    // The writer holds its own reference to the flag, which therefore lives as long as the writer
    // does; it is atomic so that a write on another thread can read it.
    auto failing = std::make_shared<std::atomic<bool>>(true);
    reopenWith({}, {}, [failing](const QString& path, const QByteArray& bytes) {
        if (*failing)
            throw std::runtime_error("disk full");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write");
    });
    Model::Language lang(m_store, VoiceLanguage::en, VoiceLanguage::en);
    QStringList failures;
    QObject::connect(&lang, &Model::Language::writeFailed, [&](const QString& message) { failures << message; });
    lang.setDetected(VoiceLanguage::it);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !failures.isEmpty(); }));
    // A failed write does not roll back the value in memory, while the file still has the old one.
    EXPECT_EQ(lang.detected(), VoiceLanguage::it);
    EXPECT_TRUE(failures.constFirst().contains(QStringLiteral("disk full"))) << qPrintable(failures.constFirst());
    EXPECT_EQ(onDisk(m_store->directory()).language.detected, VoiceLanguage::en);

    *failing = false;
    // Only the requested language changes here, yet the file must end up with "it" as well: the
    // value lost in the failed write goes out with the next one.
    lang.setRequested(VoiceLanguage::es);
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        drain();
        return onDisk(m_store->directory()).language == StoredLanguage{VoiceLanguage::es, VoiceLanguage::it};
    }));
}

} // namespace
