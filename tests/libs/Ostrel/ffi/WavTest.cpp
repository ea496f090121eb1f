/*
 * Checks what readWav returns for WAVE bytes it accepts and which message it fails with for bytes
 * it refuses. Each test builds a file image in memory, stores it in the fixture's temporary
 * directory and reads it back by path. Accepted forms have tests of their own, while most refused
 * ones are rows of a table run by one parameterised test, which compares the whole message. The
 * last two tests look for part of a message instead, for a file cut short and for a path with no
 * file.
 */
#include "WavBuilder.h"

#include "ostrel_ffi/Operations.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace OstrelTests;
using OstrelFfi::readWav;

namespace {

class WavTest : public ::testing::Test {
protected:
    // The counter gives every call its own name, 0.wav and then 1.wav, so one image never
    // overwrites another within a test. The files disappear with m_dir when the fixture is
    // destroyed.
    std::string write(const std::vector<std::uint8_t>& bytes)
    {
        const auto path = m_dir.filePath(QString::number(m_count++) + ".wav").toStdString();
        writeFile(path, bytes);
        return path;
    }

    // A successful read yields the marker text, which equals none of the expected messages, so a
    // case that wrongly succeeds shows up in the comparison. Exceptions of other types are not
    // caught here and fail the test by themselves.
    std::string failureOf(const std::vector<std::uint8_t>& bytes)
    {
        try {
            readWav(write(bytes));
        } catch (const OstrelFfi::Failure& e) {
            return e.what();
        }
        return "(no failure)";
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

TEST_F(WavTest, SixteenBitMonoComesBackAsStoredWithItsRate)
{
    WavSpec spec;
    // Differs from the 16000 the builder uses by default, so the rate must really come from the
    // header.
    spec.rate = 22050;
    const auto wav = readWav(write(wavFile(spec, pcm16({ 0, 1, -1, 32767, -32768 }))));
    EXPECT_EQ(wav.rate, 22050u);
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t> { 0, 1, -1, 32767, -32768 }));
}

TEST_F(WavTest, StereoStaysInterleavedWithoutMixing)
{
    WavSpec spec;
    spec.channels = 2;
    const auto wav = readWav(write(wavFile(spec, pcm16({ 100, -100, 200, -200 }))));
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t> { 100, -100, 200, -200 }));
}

// Eight-bit WAVE samples are unsigned with silence at 128. The reader subtracts 128 and does not
// multiply by 256: 0 gives -128, 255 gives 127 and 1 gives -127.
TEST_F(WavTest, EightBitSamplesAreShiftedNotRescaled)
{
    WavSpec spec;
    spec.bits = 8;
    const auto wav = readWav(write(wavFile(spec, { 0, 128, 255, 1 })));
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t> { -128, 0, 127, -127 }));
}

TEST_F(WavTest, ExtensibleIntegerFormatIsRead)
{
    WavSpec spec;
    spec.format = 0xFFFE;
    spec.fmtSize = 40;
    const auto wav = readWav(write(wavFile(spec, pcm16({ 5, -5 }))));
    EXPECT_EQ(wav.samples, (std::vector<std::int16_t> { 5, -5 }));
}

TEST_F(WavTest, SkipsUnknownChunksBeforeTheData)
{
    WavSpec spec;
    Bytes body;
    // The LIST chunk states a length of 3 but occupies 4 bytes, because RIFF pads odd chunks to an
    // even length without counting the pad. A reader that skipped only 3 would look for the next
    // tag one byte early.
    body.tag("WAVE").raw(fmtChunk(spec).data).tag("LIST").u32(3).raw({ 1, 2, 3, 0 });
    body.tag("data").u32(2).raw(pcm16({ 42 }));
    Bytes file;
    // The RIFF size counts what follows it, the WAVE tag included, but not the tag and size fields
    // themselves.
    file.tag("RIFF").u32(std::uint32_t(body.data.size())).raw(body.data);
    EXPECT_EQ(readWav(write(file.data)).samples, std::vector<std::int16_t> { 42 });
}

struct BadWav {
    const char* name;
    // A function rather than the bytes, so the image is built when its case runs and not during
    // static initialisation.
    std::function<std::vector<std::uint8_t>()> bytes;
    std::string message;
};

// The default payload of four zero bytes is two whole frames of 16-bit mono, so with it only the
// changed header fields can cause the failure.
std::vector<std::uint8_t> withSpec(std::function<void(WavSpec&)> change, std::vector<std::uint8_t> payload = { 0, 0, 0, 0 })
{
    WavSpec spec;
    change(spec);
    return wavFile(spec, payload);
}

// Some rows set several fields so that only the named fault remains: ZeroChannels and
// BitsExceedSample keep blockAlign 2 and byteRate 32000, which is 16000 frames of 2 bytes.
// PartialFrame has 6 bytes where a stereo 16-bit frame takes 4.
const BadWav badWavs[] = {
    { "NotRiff", [] { return std::vector<std::uint8_t>(64, 'x'); }, "Ill-formed WAVE file: no RIFF tag found" },
    { "EmptyFile", [] { return std::vector<std::uint8_t>(); }, "Ill-formed WAVE file: no RIFF tag found" },
    { "NotWave", [] { return Bytes().tag("RIFF").u32(4).tag("AVI ").data; }, "Ill-formed WAVE file: no WAVE tag found" },
    { "DataBeforeFmt", [] { return Bytes().tag("RIFF").u32(12).tag("WAVE").tag("data").u32(0).data; },
        "Ill-formed WAVE file: missing fmt chunk" },
    { "ShortFmt", [] { return withSpec([](WavSpec& s) { s.fmtSize = 14; }); },
        "Ill-formed WAVE file: invalid fmt chunk size" },
    { "ZeroChannels", [] { return withSpec([](WavSpec& s) { s.channels = 0; s.blockAlign = 2; s.byteRate = 32000; }); },
        "Ill-formed WAVE file: file contains zero channels" },
    { "BitsExceedSample", [] { return withSpec([](WavSpec& s) { s.bits = 24; s.blockAlign = 2; s.byteRate = 32000; }); },
        "Ill-formed WAVE file: sample bits exceeds size of sample" },
    { "ByteRateWrong", [] { return withSpec([](WavSpec& s) { s.byteRate = 12345; }); },
        "Ill-formed WAVE file: inconsistent fmt chunk" },
    { "TwelveBits", [] { return withSpec([](WavSpec& s) { s.bits = 12; s.blockAlign = 2; }); },
        "Ill-formed WAVE file: bits per sample is not a multiple of 8" },
    { "ZeroBits", [] { return withSpec([](WavSpec& s) { s.bits = 0; s.blockAlign = 2; }); },
        "Ill-formed WAVE file: bits per sample is 0" },
    { "PcmFmtOf20", [] { return withSpec([](WavSpec& s) { s.fmtSize = 20; }); },
        "Ill-formed WAVE file: unexpected fmt chunk size" },
    { "FloatOf16Bits", [] { return withSpec([](WavSpec& s) { s.format = 3; }); },
        "Ill-formed WAVE file: bits per sample is not 32" },
    { "ExtensibleWrongExtension", [] { return withSpec([](WavSpec& s) { s.format = 0xFFFE; s.fmtSize = 40; s.extensionSize = 20; }); },
        "Ill-formed WAVE file: unexpected WAVEFORMATEXTENSIBLE size" },
    { "ExtensibleOtherSubFormat", [] { return withSpec([](WavSpec& s) { s.format = 0xFFFE; s.fmtSize = 40; s.subFormat = 2; }); },
        "The wave format of the file is not supported." },
    { "ALaw", [] { return withSpec([](WavSpec& s) { s.format = 6; }); }, "The wave format of the file is not supported." },
    { "PartialFrame", [] { return withSpec([](WavSpec& s) { s.channels = 2; }, { 0, 0, 0, 0, 0, 0 }); },
        "Ill-formed WAVE file: data chunk length is not a multiple of sample size" },
    { "TwentyFourBit", [] { return withSpec([](WavSpec& s) { s.bits = 24; }, { 1, 2, 3 }); },
        "The sample has more bits than the destination type." },
    { "Float", [] { return withSpec([](WavSpec& s) { s.format = 3; s.bits = 32; }); },
        "The sample format differs from the destination format." },
    // A header that claims 2 GB of samples in a 1 KB file is refused before
    // anything is allocated for them.
    { "HugeClaim", [] { return wavFile(WavSpec(), std::vector<std::uint8_t>(1000, 0), 0x80000000); },
        "Ill-formed WAVE file: invalid data chunk length" },
};

class BadWavTest : public WavTest, public ::testing::WithParamInterface<BadWav> { };

TEST_P(BadWavTest, FailsWithItsDescription)
{
    EXPECT_EQ(failureOf(GetParam().bytes()), GetParam().message);
}

// The row's name becomes the end of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BadWavTest, ::testing::ValuesIn(badWavs),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WavTest, TruncatedHeaderIsAReadFailure)
{
    auto bytes = wavFile(WavSpec(), pcm16({ 1, 2 }));
    // With the fmt chunk following the 12-byte RIFF header, its tag and size end at byte 20, so
    // the cut falls ten bytes into its body.
    bytes.resize(30);
    EXPECT_NE(failureOf(bytes).find("Unexpected end of file"), std::string::npos);
}

TEST_F(WavTest, MissingFileNamesTheSystemReason)
{
    EXPECT_NE(failureOf({}).size(), 0u);
    try {
        // The directory exists and only the file is absent, so the system's own text for that
        // error has to reach the message.
        readWav(m_dir.filePath("absent.wav").toStdString());
        FAIL();
    } catch (const OstrelFfi::Failure& e) {
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

} // namespace
