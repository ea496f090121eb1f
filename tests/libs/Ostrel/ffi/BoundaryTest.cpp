#include "WavBuilder.h"

#include "ostrel_ffi/ostrel_ffi.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// The library's side of the C boundary, called the way a foreign caller
// calls it: argument buffers made with the buffer functions, results read
// as bytes.

namespace {

using ByteVector = std::vector<std::uint8_t>;

NativeBuffer bufferOf(const ByteVector& bytes)
{
    CallStatus status {};
    auto buffer = ffi_ostrel_ffi_buffer_from_bytes(CallerBytes { std::int32_t(bytes.size()), bytes.data() }, &status);
    EXPECT_EQ(status.code, 0);
    return buffer;
}

NativeBuffer bufferOf(const std::string& text)
{
    return bufferOf(ByteVector(text.begin(), text.end()));
}

ByteVector take(NativeBuffer buffer)
{
    ByteVector bytes(buffer.data, buffer.data + buffer.len);
    CallStatus status {};
    ffi_ostrel_ffi_buffer_free(buffer, &status);
    EXPECT_EQ(status.code, 0);
    return bytes;
}

std::string message(const CallStatus& status)
{
    const auto bytes = take(status.error_buf);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Boundary, ResultsAreSerializedBigEndian)
{
    CallStatus status {};
    // -2 as an argument sample, 1.0 and -1.0 in the result.
    const auto floats = take(ostrel_ffi_fn_func_convert_integer_to_float_audio_ffi(
        bufferOf(ByteVector { 0, 0, 0, 3, 0xFF, 0xFE, 0x80, 0x00, 0x40, 0x00 }), &status));
    ASSERT_EQ(status.code, 0);
    EXPECT_EQ(floats, (ByteVector { 0, 0, 0, 3, 0xB8, 0x80, 0, 0, 0xBF, 0x80, 0, 0, 0x3F, 0, 0, 0 }));

    const auto empty = take(ostrel_ffi_fn_func_convert_integer_to_float_audio_ffi(bufferOf(ByteVector { 0, 0, 0, 0 }), &status));
    EXPECT_EQ(empty, (ByteVector { 0, 0, 0, 0 }));
}

TEST(Boundary, ReadWavTupleAndFailureBytes)
{
    QTemporaryDir dir;
    const auto path = dir.filePath("empty.wav").toStdString();
    OstrelTests::writeFile(path, OstrelTests::wavFile(OstrelTests::WavSpec(), {}));
    CallStatus status {};
    EXPECT_EQ(take(ostrel_ffi_fn_func_read_wav_ffi(bufferOf(path), &status)), (ByteVector { 0, 0, 0, 0, 0, 0, 0x3E, 0x80 }));
    ASSERT_EQ(status.code, 0);

    const auto notWav = dir.filePath("a.txt").toStdString();
    OstrelTests::writeFile(notWav, { 'a', 'b', 'c', 'd', 'e' });
    testing::internal::CaptureStderr();
    ostrel_ffi_fn_func_read_wav_ffi(bufferOf(notWav), &status);
    const auto stderrText = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status.code, 1);
    const std::string text = "Ill-formed WAVE file: no RIFF tag found";
    ByteVector expected = { 0, 0, 0, 1, 0, 0, 0, std::uint8_t(text.size()) };
    expected.insert(expected.end(), text.begin(), text.end());
    EXPECT_EQ(take(status.error_buf), expected);
    EXPECT_EQ(stderrText, "Failed to read wav: " + text + "\n");
}

struct BadArgument {
    const char* name;
    ByteVector bytes;
    std::string message;
};

class BadArgumentTest : public ::testing::TestWithParam<BadArgument> { };

TEST_P(BadArgumentTest, IsAnInternalFaultNamingTheArgument)
{
    CallStatus status {};
    const auto result = ostrel_ffi_fn_func_convert_integer_to_float_audio_ffi(bufferOf(GetParam().bytes), &status);
    EXPECT_EQ(result.data, nullptr);
    ASSERT_EQ(status.code, 2);
    EXPECT_EQ(message(status), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Cases, BadArgumentTest,
    ::testing::Values(
        BadArgument { "ExtraByte", { 0, 0, 0, 1, 0, 5, 9 },
            "Failed to convert arg 'samples': junk data left in buffer after lifting (count: 1)" },
        BadArgument { "ShortBuffer", { 0, 0, 0 },
            "Failed to convert arg 'samples': not enough bytes remaining in buffer (3 < 4)" },
        BadArgument { "CountBeyondTheBytes", { 0, 0, 0, 3, 0, 1 },
            "Failed to convert arg 'samples': not enough bytes remaining in buffer (2 < 6)" },
        BadArgument { "NegativeCount", { 0xFF, 0xFF, 0xFF, 0xFF },
            "Failed to convert arg 'samples': out of range integral type conversion attempted" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Boundary, BrokenBuffersAreRefused)
{
    CallStatus status {};
    ffi_ostrel_ffi_buffer_free(NativeBuffer { 4, 4, nullptr }, &status);
    EXPECT_EQ(status.code, 2);
    take(status.error_buf);

    status = {};
    ByteVector some = { 1, 2 };
    ffi_ostrel_ffi_buffer_from_bytes(CallerBytes { -1, some.data() }, &status);
    EXPECT_EQ(status.code, 2);
    EXPECT_EQ(message(status), "bytes length negative or overflowed");

    status = {};
    ffi_ostrel_ffi_buffer_free(NativeBuffer { 0, 0, nullptr }, &status);
    EXPECT_EQ(status.code, 0);

    auto empty = ffi_ostrel_ffi_buffer_from_bytes(CallerBytes { 0, nullptr }, &status);
    EXPECT_NE(empty.data, nullptr);
    EXPECT_EQ(empty.len, 0u);
    auto grown = ffi_ostrel_ffi_buffer_reserve(empty, 16, &status);
    EXPECT_GE(grown.capacity - grown.len, 16u);
    auto zeroed = ffi_ostrel_ffi_buffer_alloc(3, &status);
    EXPECT_EQ(take(zeroed), (ByteVector { 0, 0, 0 }));
    take(grown);
}

TEST(Boundary, RegistryAnswersInItsByteForms)
{
    CallStatus status {};
    void* registry = ostrel_ffi_fn_constructor_embeddingmanagerffi_new(1, &status);
    auto cloned = [&] { return ostrel_ffi_fn_clone_embeddingmanagerffi(registry, &status); };

    EXPECT_EQ(take(ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(cloned(), &status)), (ByteVector { 0, 0, 0, 0 }));
    const ByteVector one = { 0, 0, 0, 1, 0x3F, 0x80, 0, 0 };
    EXPECT_EQ(take(ostrel_ffi_fn_method_embeddingmanagerffi_search_speaker(cloned(), bufferOf(one), 0.5f, &status)),
        (ByteVector { 1, 0, 0, 0, 1 }));
    EXPECT_EQ(take(ostrel_ffi_fn_method_embeddingmanagerffi_search_speaker(
                  cloned(), bufferOf(ByteVector { 0, 0, 0, 1, 0xBF, 0x80, 0, 0 }), 0.5f, &status)),
        (ByteVector { 0 }));
    EXPECT_EQ(take(ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(cloned(), &status)),
        (ByteVector { 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0x3F, 0x80, 0, 0 }));
    EXPECT_EQ(ostrel_ffi_fn_method_embeddingmanagerffi_get_best_speaker_match(cloned(), bufferOf(one), &status), 1u);
    ASSERT_EQ(status.code, 0);

    // Embeddings of different lengths are a fault, and the registry stays
    // faulted for every later call.
    ostrel_ffi_fn_method_embeddingmanagerffi_get_best_speaker_match(cloned(), bufferOf(ByteVector { 0, 0, 0, 0 }), &status);
    ASSERT_EQ(status.code, 2);
    EXPECT_EQ(message(status), "embeddings of different lengths: 0 and 1");
    status = {};
    ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(cloned(), &status);
    EXPECT_EQ(status.code, 2);
    EXPECT_EQ(message(status), "the speaker registry's lock was left by an earlier fault");

    status = {};
    ostrel_ffi_fn_free_embeddingmanagerffi(registry, &status);
    EXPECT_EQ(status.code, 0);
}

TEST(Boundary, EmptyRegistryMatchIsTheDeclaredFailure)
{
    CallStatus status {};
    void* registry = ostrel_ffi_fn_constructor_embeddingmanagerffi_new(0, &status);
    testing::internal::CaptureStderr();
    ostrel_ffi_fn_method_embeddingmanagerffi_get_best_speaker_match(registry, bufferOf(ByteVector { 0, 0, 0, 0 }), &status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Speaker match failure: no speakers\n");
    ASSERT_EQ(status.code, 1);
    EXPECT_EQ(take(status.error_buf), (ByteVector { 0, 0, 0, 1, 0, 0, 0, 11, 'n', 'o', ' ', 's', 'p', 'e', 'a', 'k', 'e', 'r', 's' }));
}

TEST(Boundary, NullHandlesAreFaults)
{
    CallStatus status {};
    ostrel_ffi_fn_free_embeddingextractorffi(nullptr, &status);
    EXPECT_EQ(status.code, 2);
    EXPECT_EQ(message(status), "null object handle");
    status = {};
    ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(nullptr, &status);
    EXPECT_EQ(status.code, 2);
    take(status.error_buf);
}

TEST(Boundary, MissingModelFailsTheExtractorConstructor)
{
    CallStatus status {};
    testing::internal::CaptureStderr();
    void* extractor = ostrel_ffi_fn_constructor_embeddingextractorffi_new(bufferOf(std::string("/missing/embedding.onnx")), &status);
    const auto stderrText = testing::internal::GetCapturedStderr();
    EXPECT_EQ(extractor, nullptr);
    ASSERT_EQ(status.code, 1);
    take(status.error_buf);
    EXPECT_EQ(stderrText, "Extractor init failure: Load model from /missing/embedding.onnx failed: File doesn't exist\n");
}

// References taken and dropped from many threads at once end in exactly one
// destruction (the address-sanitised build of this suite reports a double or
// missing one).
TEST(Boundary, CloneAndFreeFromEightThreads)
{
    CallStatus status {};
    void* registry = ostrel_ffi_fn_constructor_embeddingmanagerffi_new(4, &status);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([registry] {
            for (int i = 0; i < 2000; ++i) {
                CallStatus s {};
                void* extra = ostrel_ffi_fn_clone_embeddingmanagerffi(registry, &s);
                if (i % 3 == 0)
                    take(ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(
                        ostrel_ffi_fn_clone_embeddingmanagerffi(registry, &s), &s));
                ostrel_ffi_fn_free_embeddingmanagerffi(extra, &s);
            }
        });
    for (auto& t : threads)
        t.join();
    ostrel_ffi_fn_free_embeddingmanagerffi(registry, &status);
    EXPECT_EQ(status.code, 0);
}

} // namespace
