/*
 * Pins the byte layouts the converters write and read, the errors raised for buffers that do not
 * fit them, and the exceptions guardedCall makes from a call's status. Numbers are big-endian, and
 * sequences, maps and strings begin with a four-byte count. Values are written through a
 * ByteWriter and lifted from a native buffer, so each direction is compared with literal bytes.
 * The later tests call the library itself, first with an argument it cannot unpack and then with
 * ordinary ones, and pass a registry through a buffer.
 */
#include "Generated/Converters.h"
#include "Generated/OstrelFfi.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Ostrel::Generated;
using Bytes = std::vector<std::uint8_t>;
using Case = BoundaryInternalError::Case;

namespace {

// Runs the writing half alone. A round trip would not notice a mistake made the same way in both
// halves.
template <typename Converter, typename T>
Bytes written(const T& value)
{
    ByteWriter w;
    Converter::write(value, w);
    return w.bytes();
}

// lift expects to use up the whole buffer, as the ExtraByte row shows. read, used for the handle
// row, takes a reader instead.
template <typename Converter>
auto lifted(const Bytes& bytes)
{
    return Converter::lift(bufferFromBytes(bytes));
}

template <typename F>
Case boundaryCase(F&& f)
{
    try {
        f();
    } catch (const BoundaryInternalError& e) {
        return e.kind();
    }
    ADD_FAILURE() << "no boundary error";
    // Reached only after the failure is recorded, so the test fails whatever case is returned
    // here.
    return Case::unexpectedStaleHandle;
}

TEST(WrapperConverters, ByteFormsOfRecords)
{
    const SegmentFfi segment { 1.5, 2.0, { 1, -1 } };
    // Two doubles of 8 bytes, 1.5 as 3FF8… and 2.0 as 4000…, then the count 2 and the samples 1
    // and -1 in two bytes each: 24 bytes in all.
    const Bytes segmentBytes = { 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0xFF, 0xFF };
    EXPECT_EQ(written<FfiConverterTypeSegmentFFI>(segment), segmentBytes);
    EXPECT_EQ(lifted<FfiConverterTypeSegmentFFI>(segmentBytes), segment);

    const ReadWavTupleFfi wav { {}, 16000 };
    // No samples leaves just a zero count, followed by the rate: 16000 is 0x3E80.
    EXPECT_EQ(written<FfiConverterTypeReadWavTupleFFI>(wav), (Bytes { 0, 0, 0, 0, 0, 0, 0x3E, 0x80 }));
    EXPECT_EQ(lifted<FfiConverterTypeReadWavTupleFFI>(Bytes { 0, 0, 0, 0, 0, 0, 0x3E, 0x80 }), wav);

    EXPECT_EQ(written<FfiConverterSequenceInt16>(std::vector<std::int16_t> { -2 }), (Bytes { 0, 0, 0, 1, 0xFF, 0xFE }));
    EXPECT_EQ(written<FfiConverterSequenceFloat>(std::vector<float> { 1.0f }), (Bytes { 0, 0, 0, 1, 0x3F, 0x80, 0, 0 }));
    EXPECT_EQ(written<FfiConverterSequenceFloat>(std::vector<float> {}), (Bytes { 0, 0, 0, 0 }));

    // One tag byte leads an optional: 0 means no value and nothing follows, 1 means the value
    // follows.
    EXPECT_EQ(lifted<FfiConverterOptionUInt32>(Bytes { 0 }), std::nullopt);
    EXPECT_EQ(lifted<FfiConverterOptionUInt32>(Bytes { 1, 0, 0, 0, 3 }), 3u);
    EXPECT_EQ(written<FfiConverterOptionUInt32>(std::optional<std::uint32_t>(7)), (Bytes { 1, 0, 0, 0, 7 }));

    using Map = FfiConverterDictionaryUInt32SequenceFloat;
    EXPECT_TRUE(lifted<Map>(Bytes { 0, 0, 0, 0 }).empty());
    // Read in order: one entry, key 0, a list of one float, and 1.0 as 3F800000.
    const auto one = lifted<Map>(Bytes { 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x3F, 0x80, 0, 0 });
    EXPECT_EQ(one, (Map::Type { { 0u, { 1.0f } } }));
    // A repeated key keeps the later value.
    EXPECT_EQ(lifted<Map>(Bytes { 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 0x3F, 0x80, 0, 0 }),
        (Map::Type { { 5u, { 1.0f } } }));

    // An error is its case index, counted from 1, and then the message with its byte count. Index
    // 1 is Failure here, and index 2 is UnexpectedFbankResponse in the status test below.
    const auto error = lifted<FfiConverterTypeOstrelFFIError>(Bytes { 0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c' });
    EXPECT_EQ(error, OstrelFfiError(OstrelFfiError::Case::Failure, "abc"));
    EXPECT_STREQ(error.what(), "OstrelFfiError.Failure(message: \"abc\")");
}

struct Broken {
    const char* name;
    // Wrapped in a function so that the throw happens inside boundaryCase and not while the table
    // is being built.
    std::function<void()> lift;
    Case expected;
};

class BrokenBuffers : public ::testing::TestWithParam<Broken> { };

TEST_P(BrokenBuffers, ThrowTheirBoundaryError)
{
    EXPECT_EQ(boundaryCase(GetParam().lift), GetParam().expected);
}

// ExtraByte is a complete optional 3 with one byte left over, and ShortBuffer has three of the
// four value bytes. CountBeyondBytes promises two floats, 8 bytes, but holds 4. Error indexes 0
// and 3 lie just outside the two known cases.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenBuffers,
    ::testing::Values(
        Broken { "ExtraByte", [] { lifted<FfiConverterOptionUInt32>(Bytes { 1, 0, 0, 0, 3, 0 }); }, Case::incompleteData },
        Broken { "ShortBuffer", [] { lifted<FfiConverterOptionUInt32>(Bytes { 1, 0, 0, 3 }); }, Case::bufferOverflow },
        Broken { "CountBeyondBytes", [] { lifted<FfiConverterSequenceFloat>(Bytes { 0, 0, 0, 2, 0, 0, 0, 0 }); },
            Case::bufferOverflow },
        Broken { "OptionalTag2", [] { lifted<FfiConverterOptionUInt32>(Bytes { 2 }); }, Case::unexpectedOptionalTag },
        Broken { "ErrorIndex3", [] { lifted<FfiConverterTypeOstrelFFIError>(Bytes { 0, 0, 0, 3, 0, 0, 0, 0 }); },
            Case::unexpectedEnumCase },
        Broken { "ErrorIndex0", [] { lifted<FfiConverterTypeOstrelFFIError>(Bytes { 0, 0, 0, 0, 0, 0, 0, 0 }); },
            Case::unexpectedEnumCase },
        Broken { "Handle0",
            [] {
                const Bytes zero(8, 0);
                ByteReader reader(zero.data(), zero.size());
                FfiConverterTypeEmbeddingManagerFFI::read(reader);
            },
            Case::unexpectedNullPointer }),
    [](const auto& info) { return std::string(info.param.name); });

// A status a library call leaves behind, as guardedCall sees it.
NativeBuffer messageBuffer(const std::string& text)
{
    // The text goes in without a leading count, unlike a string inside a record, because the
    // message of a failed call is read as the whole buffer.
    return bufferFromBytes(Bytes(text.begin(), text.end()));
}

TEST(WrapperGuardedCall, StatusCodesBecomeErrors)
{
    // Gives back a callable that plays a library call ending with the given code and error buffer.
    // Without a reader, the call declares no error type of its own.
    auto withStatus = [](std::int8_t code, NativeBuffer error, ErrorReader reader = nullptr) {
        return [=] {
            guardedCall(
                [&](CallStatus* s) {
                    s->code = code;
                    s->error_buf = error;
                    return 0;
                },
                reader);
        };
    };
    try {
        withStatus(2, messageBuffer("boom"))();
        FAIL();
    } catch (const BoundaryInternalError& e) {
        EXPECT_EQ(e.kind(), Case::libraryPanic);
        EXPECT_STREQ(e.what(), "boom");
    }
    CallStatus empty {};
    // An allocated buffer of length zero stands for a failure with no message, for which
    // guardedCall supplies a fixed sentence.
    auto emptyBuffer = ffi_ostrel_ffi_buffer_alloc(0, &empty);
    try {
        withStatus(2, emptyBuffer)();
        FAIL();
    } catch (const BoundaryInternalError& e) {
        EXPECT_EQ(e.kind(), Case::libraryPanic);
        EXPECT_STREQ(e.what(), "The speaker library failed without saying why");
    }
    // Code 1 means an error the operation declares. With no reader to decode it, it becomes a
    // boundary error, while 3 and 9 are refused as codes.
    EXPECT_EQ(boundaryCase(withStatus(1, messageBuffer("x"))), Case::unexpectedCallError);
    EXPECT_EQ(boundaryCase(withStatus(3, NativeBuffer {})), Case::unexpectedCallStatusCode);
    EXPECT_EQ(boundaryCase(withStatus(9, NativeBuffer {})), Case::unexpectedCallStatusCode);
    try {
        // The same code with a reader throws the typed error: index 2, then a one-byte message.
        withStatus(1, bufferFromBytes(Bytes { 0, 0, 0, 2, 0, 0, 0, 1, 'z' }), FfiConverterTypeOstrelFFIError::throwFrom)();
        FAIL();
    } catch (const OstrelFfiError& e) {
        EXPECT_EQ(e, OstrelFfiError(OstrelFfiError::Case::UnexpectedFbankResponse, "z"));
    }
}

TEST(WrapperGuardedCall, UnreadableArgumentsComeBackAsLibraryFaults)
{
    try {
        // The count promises five samples but a single byte follows. The library finds this while
        // unpacking the argument, and it comes back as a panic whose message names the argument.
        const auto broken = bufferFromBytes(Bytes { 0, 0, 0, 5, 1 });
        guardedCall([&](CallStatus* s) { return ostrel_ffi_fn_func_convert_integer_to_float_audio_ffi(broken, s); });
        FAIL();
    } catch (const BoundaryInternalError& e) {
        EXPECT_EQ(e.kind(), Case::libraryPanic);
        EXPECT_EQ(std::string(e.what()).rfind("Failed to convert arg 'samples': ", 0), 0u) << e.what();
    }
}

TEST(WrapperOperations, RoundTripThroughTheLibrary)
{
    // Samples are divided by 32768, so 32767 gives 0.999969482421875, which a float holds exactly.
    EXPECT_EQ(convertIntegerToFloatAudioFfi({ -32768, 0, 16384, 32767 }),
        (std::vector<float> { -1.0f, 0.0f, 0.5f, 0.999969482421875f }));
    // The row counts fit windows of 400 samples moved by 160: (560 - 400) / 160 + 1 = 2. With 399
    // samples no window fits, and the call fails.
    const auto fbank = computeFbankFfi(std::vector<float>(560, 0.25f));
    EXPECT_EQ(fbank.rows, 2);
    EXPECT_EQ(fbank.cols, 80);
    try {
        computeFbankFfi(std::vector<float>(399, 0.25f));
        FAIL();
    } catch (const OstrelFfiError& e) {
        EXPECT_EQ(e.message(), "The frames array is empty. No features to compute.");
    }

    EmbeddingManagerFfi registry(2);
    EXPECT_TRUE(registry.getAllSpeakers().empty());
    EXPECT_EQ(registry.searchSpeaker({ 1, 0 }, 0.5f), 1u);
    EXPECT_EQ(registry.searchSpeaker({ 0, 1 }, 0.5f), 2u);
    // Nothing here is similar enough and both places are taken, so no speaker is given.
    // getBestSpeakerMatch takes no threshold and names the nearest.
    EXPECT_EQ(registry.searchSpeaker({ -1, -1 }, 0.5f), std::nullopt);
    EXPECT_EQ(registry.getBestSpeakerMatch({ 0.1f, 1 }), 2u);

    // Passing the registry through a buffer hands over a new reference.
    ByteWriter w;
    FfiConverterTypeEmbeddingManagerFFI::write(registry, w);
    ByteReader r(w.bytes().data(), w.bytes().size());
    auto second = FfiConverterTypeEmbeddingManagerFFI::read(r);
    // Both speakers were added through the first wrapper, so seeing them here shows that the two
    // share one library object.
    EXPECT_EQ(second->getAllSpeakers().size(), 2u);
}

TEST(WrapperOperations, ObjectsWithoutALibraryObjectRefuseMethods)
{
    EmbeddingManagerFfi standIn { NoPointer {} };
    EXPECT_EQ(boundaryCase([&] { standIn.getAllSpeakers(); }), Case::unexpectedNullPointer);
}

} // namespace
