#include "Fixtures.h"
#include "WavBuilder.h"

#include "ostrel_ffi/Operations.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

// Filter banks against torchaudio's Kaldi-compatible implementation with the
// same options and the same mean subtraction.

namespace {

void compareWithTorchaudio(const std::string& wavPath, const std::string& folder)
{
    const auto reference = folder + "/reference.pb";
    ASSERT_EQ(OstrelTests::runProgram("/usr/bin/python3 " OSTREL_MODEL_SCRIPT " fbank " + wavPath + " " + reference), 0);
    const auto expected = OstrelTests::readTensor(reference);
    const auto wav = OstrelFfi::readWav(wavPath);
    const auto fbank = OstrelFfi::computeFbank(OstrelFfi::convertIntegerToFloatAudio(wav.samples));
    ASSERT_EQ(expected.shape, (std::vector<std::int64_t> { fbank.rows, fbank.cols }));
    float worst = 0;
    for (std::size_t i = 0; i < fbank.frames.size(); ++i)
        worst = std::max(worst, std::fabs(fbank.frames[i] - expected.data[i]));
    EXPECT_LT(worst, 1e-3f);
}

TEST(FbankReference, ChirpMatchesTorchaudio)
{
    QTemporaryDir dir;
    std::vector<std::int16_t> samples(16000 * 2 + 123);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / 16000.0;
        samples[i] = std::int16_t(12000.0 * std::sin(2 * M_PI * (100.0 * t + 900.0 * t * t)) + 300.0 * std::sin(0.37 * double(i)));
    }
    const auto path = dir.filePath("chirp.wav").toStdString();
    OstrelTests::writeFile(path, OstrelTests::wavFile(OstrelTests::WavSpec(), OstrelTests::pcm16(samples)));
    compareWithTorchaudio(path, dir.path().toStdString());
}

TEST(FbankReference, SpokenSentenceMatchesTorchaudio)
{
    if (QStandardPaths::findExecutable(QStringLiteral("text2wave")).isEmpty())
        GTEST_SKIP() << "festival is not installed";
    QTemporaryDir dir;
    const auto text = dir.filePath("sentence.txt").toStdString();
    const auto raw = dir.filePath("raw.wav").toStdString();
    const auto path = dir.filePath("sentence.wav").toStdString();
    OstrelTests::writeFile(text, { 'T', 'h', 'e', ' ', 'q', 'u', 'i', 'c', 'k', ' ', 'b', 'r', 'o', 'w', 'n', ' ', 'f', 'o',
                                     'x', ' ', 'j', 'u', 'm', 'p', 's', '.' });
    ASSERT_EQ(OstrelTests::runProgram("text2wave -eval \"(voice_cmu_us_slt_arctic_hts)\" -o " + raw + " " + text), 0);
    ASSERT_EQ(OstrelTests::runProgram("ffmpeg -v error -y -i " + raw + " -ar 16000 -ac 1 -c:a pcm_s16le " + path), 0);
    compareWithTorchaudio(path, dir.path().toStdString());
}

} // namespace
