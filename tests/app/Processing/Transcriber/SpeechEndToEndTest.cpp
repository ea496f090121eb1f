/*
 * Runs the whole transcription path once with a real recogniser instead of the fixture's scripted
 * one. A fixed text is turned into speech by text2wave, compressed to MP3 and given to a job,
 * whose progress is recorded while it runs. The job is then flushed and released, and its folder
 * is opened again as a fresh store, so the checks see only what reached the disk. Recognition is
 * not exact, so the result is judged by the share of distinct words found, not by comparing text.
 */
#include "TranscriberFixture.h"

#include "Models/TrascribeJob/Tasks.h"
#include "Store/Files/FilesJobStore.h"

#include "Sonari/AppleTranscriptionVoiceModel.h"
#include "Sonari/VoiceModels.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

#include <gtest/gtest.h>

using namespace TranscriberTesting;

namespace {

// Lower-cases the text and splits at everything except a to z and the apostrophe, so digits and
// punctuation vanish and a repeated word counts once.
QSet<QString> wordsOf(const QString& text)
{
    QSet<QString> words;
    for (const QString& word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts))
        words.insert(word);
    return words;
}

using SpeechEndToEnd = TranscriberTest;

// Synthesised English speech, compressed, made into a job and transcribed by
// the on-device recogniser; the words are read back from the job on disk, and
// the status moved with the recogniser's place in the audio on the way.
TEST_F(SpeechEndToEnd, SpokenSentencesInAnMp3FileEndUpInTheStoredJob)
{
    // SetUp points the model directory at a folder inside the temporary directory, so the default
    // one has to be put back before the recogniser is used.
    Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
        Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
    const QString sentences
        = QStringLiteral("The weather is nice today. I would like a cup of coffee. Please call me tomorrow morning. "
                         "We are going to the market this afternoon.");
    const QString text = m_dir.filePath(QStringLiteral("speech.txt"));
    {
        // The inner block closes the file, which writes out its buffered text before text2wave
        // reads it.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(sentences.toUtf8());
    }
    const QString wav = m_dir.filePath(QStringLiteral("speech.wav"));
    const TestSupport::ProcessResult spoken = TestSupport::runProgram(QStringLiteral("text2wave"),
        {QStringLiteral("-eval"), QStringLiteral("(voice_cmu_us_slt_arctic_hts)"), text, QStringLiteral("-o"), wav});
    ASSERT_EQ(spoken.exitCode, 0) << spoken.err.toStdString();
    const QString mp3 = media(QStringLiteral("speech.mp3"),
        {QStringLiteral("-i"), wav, QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
            QStringLiteral("96k")});

    QString directory;
    {
        Model::TranscribeJobPtr job = makeJob({mp3});
        // Replaces the scripted model that makeJob has set; without this the job would store
        // scripted words.
        job->setModel(std::make_shared<VoiceConfig::ModelSettings>(
            Sonari::AnyVoiceModel(Sonari::VoiceModels::appleTranscription())));
        QList<double> fractions;
        recordRecognitionProgress(job, fractions);
        job->execute(Model::JobTasks::JobTaskKey::transcript, *m_settings);
        // Waiting for failed as well as done lets a failing run end at once, with its description
        // in the message, instead of using up the 120 seconds.
        ASSERT_TRUE(TestSupport::waitUntil(
            [&] {
                return job->status()->stage() == Model::TranscribeStatus::Stage::done
                    || job->status()->stage() == Model::TranscribeStatus::Stage::failed;
            },
            std::chrono::seconds(120)));
        ASSERT_EQ(job->status()->stage(), Model::TranscribeStatus::Stage::done)
            << qPrintable(job->status()->description());
        // The stage can read done while the task is still listed, so its removal is awaited
        // separately.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return !job->tasks().has(Model::JobTasks::JobTaskKey::transcript); }));
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        // An empty list counts as sorted, so this check is also the one that proves progress was
        // recorded at all.
        EXPECT_TRUE(std::any_of(fractions.begin(), fractions.end(), [](double f) { return f > 0.2 && f < 0.8; }))
            << "the recognition went from 0 to done without a step between";
        const auto files = std::dynamic_pointer_cast<Store::FilesJobStore>(job->store());
        ASSERT_TRUE(files);
        directory = files->directory();
        // The folder is read again below, so the pending writes must be finished first.
        QFuture<void> flushed = job->store()->flush();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return flushed.isFinished(); }));
    }
    TestSupport::processPendingEvents();

    const auto reopened = Store::FilesJobStore::open(directory);
    const Store::StoredJob record = recordOf(reopened);
    EXPECT_TRUE(record.isTranscribed);
    QString heard;
    for (const Store::StoredSegment& segment : record.segments)
        heard += segment.content + u' ';
    const QSet<QString> expected = wordsOf(sentences);
    const QSet<QString> found = wordsOf(heard) & expected;
    // The sentences hold 24 distinct words ("the" occurs twice), so 0.6 * 24 = 14.4 means at least
    // 15 must be heard. Extra words do no harm, as the intersection drops them.
    EXPECT_GE(double(found.size()), 0.6 * double(expected.size())) << "heard: " << heard.toStdString();
}

} // namespace
