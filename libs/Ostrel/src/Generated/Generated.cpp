/*
 * Carries out the wrapper's calls into the speaker library. An operation lowers its compound
 * arguments into library buffers, runs the exported function through guardedCall and lifts the
 * returned buffer into C++ values. guardedCall first asks ensureCompatible, whose verdict is
 * reached once and shared by the whole process, and hands a non-zero status to throwStatus.
 * Methods of the two object types pass a cloned handle and keep m_handle for themselves. Clones
 * and argument buffers are released here only when a later argument fails to lower, before the
 * call they were made for.
 */
#include "Contract.h"
#include "Converters.h"
#include "OstrelFfi.h"

#include <cstdio>
#include <mutex>

namespace Ostrel::Generated {

// Pairs a kind with its fixed text. The switch has no default label, so a compiler can warn when a
// new Case lacks a text; the return after it serves values that match no label.
BoundaryInternalError BoundaryInternalError::of(Case kind)
{
    switch (kind) {
    case Case::bufferOverflow:
        return { kind, "Reading the requested value would read past the end of the buffer" };
    case Case::incompleteData:
        return { kind, "The buffer still has data after lifting its containing value" };
    case Case::unexpectedOptionalTag:
        return { kind, "Unexpected optional tag; should be 0 or 1" };
    case Case::unexpectedEnumCase:
        return { kind, "Raw enum value doesn't match any cases" };
    case Case::unexpectedNullPointer:
        return { kind, "Raw pointer value was null" };
    case Case::unexpectedCallStatusCode:
        return { kind, "Unexpected call status code" };
    case Case::unexpectedCallError:
        return { kind, "CALL_ERROR but no errorClass specified" };
    case Case::unexpectedStaleHandle:
        return { kind, "The object in the handle map has been dropped already" };
    case Case::libraryPanic:
        return { kind, "The speaker library failed without saying why" };
    case Case::contractVersionMismatch:
        return { kind, "The speaker library was built for another contract version than its wrapper; try cleaning and rebuilding your project" };
    case Case::checksumMismatch:
        return { kind, "The speaker library's interface checksums differ from its wrapper's; try cleaning and rebuilding your project" };
    }
    return { kind, "Unexpected boundary error" };
}

namespace {

enum class Compatibility { Compatible, ContractMismatch, ChecksumMismatch };

// Compares the contract version first and returns at once when it differs, so no checksum function
// is called on a library of another contract. The checksum loop stops at the first difference and
// does not tell which row it was.
Compatibility checkCompatibility()
{
    if (ffi_ostrel_ffi_contract_version() != Contract::Version)
        return Compatibility::ContractMismatch;
    // A row holds a name, the library's checksum function and the value this wrapper expects from
    // it. The loop does not read the name. One differing row is enough to make every guarded call
    // of the process throw checksumMismatch.
    const Contract::Checksum checksums[] = {
        { "compute_fbank_ffi", ostrel_ffi_checksum_func_compute_fbank_ffi, 0x3a51 },
        { "convert_integer_to_float_audio_ffi", ostrel_ffi_checksum_func_convert_integer_to_float_audio_ffi, 0x61c2 },
        { "read_wav_ffi", ostrel_ffi_checksum_func_read_wav_ffi, 0x0d97 },
        { "segment_ffi", ostrel_ffi_checksum_func_segment_ffi, Contract::SegmentChecksum },
        { "embeddingextractorffi compute", ostrel_ffi_checksum_method_embeddingextractorffi_compute, 0x2b88 },
        { "embeddingmanagerffi get_all_speakers", ostrel_ffi_checksum_method_embeddingmanagerffi_get_all_speakers, 0x5f04 },
        { "embeddingmanagerffi get_best_speaker_match", ostrel_ffi_checksum_method_embeddingmanagerffi_get_best_speaker_match, 0x1c6e },
        { "embeddingmanagerffi search_speaker", ostrel_ffi_checksum_method_embeddingmanagerffi_search_speaker, 0x4a39 },
        { "embeddingextractorffi new", ostrel_ffi_checksum_constructor_embeddingextractorffi_new, 0x66d0 },
        { "embeddingmanagerffi new", ostrel_ffi_checksum_constructor_embeddingmanagerffi_new, 0x09f5 },
        { "embeddingextractorffi compute_each", ostrel_ffi_checksum_method_embeddingextractorffi_compute_each, 0x3d2e },
    };
    for (const auto& c : checksums)
        if (c.exported() != c.expected)
            return Compatibility::ChecksumMismatch;
    return Compatibility::Compatible;
}

// Copies exactly len bytes, so the text needs no terminator and outlives the buffer. len must not
// be negative, since the cast would turn it into a huge size; throwStatus calls this only for len
// above 0.
std::string utf8Message(const NativeBuffer& buffer)
{
    return std::string(reinterpret_cast<const char*>(buffer.data), std::size_t(buffer.len));
}

} // namespace

void ensureCompatible()
{
    static std::once_flag once;
    static Compatibility result = Compatibility::Compatible;
    // Threads that arrive during the first check wait here until result is written. The check
    // stores its verdict instead of throwing inside call_once, because an exception would leave
    // the flag unset and the check would run again. The throws below therefore repeat the same
    // verdict on each call.
    std::call_once(once, [] { result = checkCompatibility(); });
    if (result == Compatibility::ContractMismatch)
        throw BoundaryInternalError::of(BoundaryInternalError::Case::contractVersionMismatch);
    if (result == Compatibility::ChecksumMismatch)
        throw BoundaryInternalError::of(BoundaryInternalError::Case::checksumMismatch);
}

// Goes through guardedCall like any other operation, so it can throw too. Code that must keep an
// earlier error, such as liftBuffer, has to catch that.
void freeBuffer(NativeBuffer buffer)
{
    guardedCall([&](CallStatus* status) { ffi_ostrel_ffi_buffer_free(buffer, status); });
}

// Turns a non-zero status into an exception and never returns. The error buffer belongs to this
// function: each branch releases it before throwing, except when an error reader takes it over. If
// the release itself throws, that exception is the one the caller sees.
void throwStatus(CallStatus& status, ErrorReader errorReader)
{
    const auto buffer = status.error_buf;
    auto release = [&] {
        // An error buffer with neither data nor length has nothing to free, which saves another
        // call into the library.
        if (buffer.data || buffer.len)
            freeBuffer(buffer);
    };
    switch (status.code) {
    case 1:
        // The reader is expected to leave by throwing. The lines below serve operations called
        // without a reader, for which code 1 is not a declared outcome.
        if (errorReader)
            errorReader(buffer); // throws the error value
        release();
        throw BoundaryInternalError::of(BoundaryInternalError::Case::unexpectedCallError);
    case 2: {
        if (buffer.len > 0) {
            // The text has to be copied before the release, as the buffer's memory must not be
            // read afterwards. With a length of 0 there is no text, and the fixed libraryPanic
            // message is used.
            auto message = utf8Message(buffer);
            release();
            throw BoundaryInternalError::panic(std::move(message));
        }
        release();
        throw BoundaryInternalError::of(BoundaryInternalError::Case::libraryPanic);
    }
    case 3:
        release();
        throw BoundaryInternalError(BoundaryInternalError::Case::unexpectedCallStatusCode, "Cancellation not supported yet");
    // Code 7, for example, gives "Unexpected call status code 7". Code 0 does not arrive here,
    // since guardedCall calls this function only for other values.
    default:
        release();
        throw BoundaryInternalError(BoundaryInternalError::Case::unexpectedCallStatusCode,
            "Unexpected call status code " + std::to_string(int(status.code)));
    }
}

NativeBuffer bufferFromBytes(const std::vector<std::uint8_t>& bytes)
{
    // The length crosses as a signed 32-bit number. Without this check a size of 2147483648 would
    // become -2147483648 in the cast below. The throw comes before any library call, so there is
    // nothing to release.
    if (bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        throw std::length_error("an argument of more than 2147483647 bytes cannot cross the speaker library's boundary");
    return guardedCall([&](CallStatus* status) {
        return ffi_ostrel_ffi_buffer_from_bytes(CallerBytes { std::int32_t(bytes.size()), bytes.data() }, status);
    });
}

// Lowers the bare bytes of the text, with no terminator and no length prefix: "a.wav" becomes a
// buffer of 5 bytes. The length travels in the buffer itself.
NativeBuffer lowerString(const std::string& text)
{
    return bufferFromBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

ReadWavTupleFfi readWavFfi(const std::string& filePath)
{
    auto path = lowerString(filePath);
    // guardedCall throws on a failed status, so lift sees only the buffer of a successful call.
    // The same holds for the other operations that lift a result.
    return FfiConverterTypeReadWavTupleFFI::lift(guardedCall(
        [&](CallStatus* s) { return ostrel_ffi_fn_func_read_wav_ffi(path, s); }, FfiConverterTypeOstrelFFIError::throwFrom));
}

std::vector<SegmentFfi> segmentFfi(const std::vector<std::int16_t>& samples, std::uint32_t sampleRate,
    const std::string& modelPath)
{
    auto lowered = FfiConverterSequenceInt16::lower(samples);
    NativeBuffer path {};
    try {
        path = lowerString(modelPath);
    } catch (...) {
        // The samples have not been handed to the library yet, so a path that fails to lower would
        // leak their buffer without this.
        freeBuffer(lowered);
        throw;
    }
    // From here on neither buffer is released by the wrapper, whether the call succeeds or fails.
    return FfiConverterSequenceTypeSegmentFFI::lift(guardedCall(
        [&](CallStatus* s) { return ostrel_ffi_fn_func_segment_ffi(lowered, sampleRate, path, s); },
        FfiConverterTypeOstrelFFIError::throwFrom));
}

FbankTupleFfi computeFbankFfi(const std::vector<float>& samples)
{
    auto lowered = FfiConverterSequenceFloat::lower(samples);
    return FfiConverterTypeFbankTupleFFI::lift(guardedCall(
        [&](CallStatus* s) { return ostrel_ffi_fn_func_compute_fbank_ffi(lowered, s); },
        FfiConverterTypeOstrelFFIError::throwFrom));
}

std::vector<float> convertIntegerToFloatAudioFfi(const std::vector<std::int16_t>& samples)
{
    auto lowered = FfiConverterSequenceInt16::lower(samples);
    // No error reader is passed because this operation declares no error; a code 1 from it becomes
    // unexpectedCallError.
    return FfiConverterSequenceFloat::lift(
        guardedCall([&](CallStatus* s) { return ostrel_ffi_fn_func_convert_integer_to_float_audio_ffi(lowered, s); }));
}

namespace {

// Returns its argument, so a constructor can check a new handle in the same expression that stores
// it.
void* requireHandle(void* handle)
{
    if (!handle)
        throw BoundaryInternalError::of(BoundaryInternalError::Case::unexpectedNullPointer);
    return handle;
}

// A destructor cannot throw: a failed release is reported and the reference
// is given up.
template <typename F>
void releaseHandle(void* handle, F freeExport)
{
    // Objects made with NoPointer hold null and own no reference.
    if (!handle)
        return;
    try {
        guardedCall([&](CallStatus* s) { freeExport(handle, s); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ostrel: releasing a speaker library object failed: %s\n", e.what());
    }
}

} // namespace

// Leaves m_handle non-null or throws. When it throws, the destructor does not run, so there must
// be nothing left for it to release.
EmbeddingExtractorFfi::EmbeddingExtractorFfi(const std::string& modelPath)
{
    auto path = lowerString(modelPath);
    m_handle = requireHandle(guardedCall(
        [&](CallStatus* s) { return ostrel_ffi_fn_constructor_embeddingextractorffi_new(path, s); },
        FfiConverterTypeOstrelFFIError::throwFrom));
}

// Adopts the reference as it is, without cloning or checking it. The destructor will release it,
// so the caller must not release the same reference. A null handle is accepted here and makes
// cloneHandle throw later.
EmbeddingExtractorFfi::EmbeddingExtractorFfi(UnsafeFromRawPointer, void* handle)
    : m_handle(handle)
{
}

// m_handle stays null, so a method that is not overridden throws unexpectedNullPointer from
// cloneHandle.
EmbeddingExtractorFfi::EmbeddingExtractorFfi(NoPointer) { }

EmbeddingExtractorFfi::~EmbeddingExtractorFfi()
{
    releaseHandle(m_handle, ostrel_ffi_fn_free_embeddingextractorffi);
}

// Gives the caller a further reference, which must either be passed to a method call or be
// released with the matching free function. m_handle itself stays valid for the next call.
void* EmbeddingExtractorFfi::cloneHandle() const
{
    requireHandle(m_handle);
    return guardedCall([&](CallStatus* s) { return ostrel_ffi_fn_clone_embeddingextractorffi(m_handle, s); });
}

// Takes the clone first and lowers the samples second, so only the clone needs undoing when
// lowering fails. Once the method is called, neither is released here.
std::vector<float> EmbeddingExtractorFfi::compute(const std::vector<std::int16_t>& samples)
{
    auto handle = cloneHandle();
    NativeBuffer lowered {};
    try {
        lowered = FfiConverterSequenceInt16::lower(samples);
    } catch (...) {
        // releaseHandle reports a failed release instead of throwing it, so the rethrow below
        // still carries the lowering error.
        releaseHandle(handle, ostrel_ffi_fn_free_embeddingextractorffi);
        throw;
    }
    return FfiConverterSequenceFloat::lift(guardedCall(
        [&](CallStatus* s) { return ostrel_ffi_fn_method_embeddingextractorffi_compute(handle, lowered, s); },
        FfiConverterTypeOstrelFFIError::throwFrom));
}

// Sends all pieces across in one call, with the same cleanup as compute. The number of entries
// that come back is not compared with the number of pieces here;
// Ostrel::EmbeddingExtractor::computeEach does that.
std::vector<PieceEmbeddingFfi> EmbeddingExtractorFfi::computeEach(const std::vector<std::span<const std::int16_t>>& pieces)
{
    auto handle = cloneHandle();
    NativeBuffer lowered {};
    try {
        lowered = FfiConverterSequenceSequenceInt16::lower(pieces);
    } catch (...) {
        releaseHandle(handle, ostrel_ffi_fn_free_embeddingextractorffi);
        throw;
    }
    return FfiConverterSequenceTypePieceEmbeddingFFI::lift(guardedCall(
        [&](CallStatus* s) { return ostrel_ffi_fn_method_embeddingextractorffi_compute_each(handle, lowered, s); },
        FfiConverterTypeOstrelFFIError::throwFrom));
}

// Called without an error reader, so a failure surfaces as BoundaryInternalError, not as
// OstrelFfiError.
EmbeddingManagerFfi::EmbeddingManagerFfi(std::uint32_t maxSpeakers)
{
    m_handle = requireHandle(
        guardedCall([&](CallStatus* s) { return ostrel_ffi_fn_constructor_embeddingmanagerffi_new(maxSpeakers, s); }));
}

// Takes over the reference; the destructor releases it.
EmbeddingManagerFfi::EmbeddingManagerFfi(UnsafeFromRawPointer, void* handle)
    : m_handle(handle)
{
}

EmbeddingManagerFfi::EmbeddingManagerFfi(NoPointer) { }

EmbeddingManagerFfi::~EmbeddingManagerFfi()
{
    releaseHandle(m_handle, ostrel_ffi_fn_free_embeddingmanagerffi);
}

void* EmbeddingManagerFfi::cloneHandle() const
{
    requireHandle(m_handle);
    return guardedCall([&](CallStatus* s) { return ostrel_ffi_fn_clone_embeddingmanagerffi(m_handle, s); });
}

// The clone is the only argument, so nothing can fail between taking it and making the call, and
// no cleanup is needed.
std::map<std::uint32_t, std::vector<float>> EmbeddingManagerFfi::getAllSpeakers()
{
    auto handle = cloneHandle();
    return FfiConverterDictionaryUInt32SequenceFloat::lift(
        guardedCall([&](CallStatus* s) { return ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(handle, s); }));
}

std::uint32_t EmbeddingManagerFfi::getBestSpeakerMatch(const std::vector<float>& embedding)
{
    auto handle = cloneHandle();
    NativeBuffer lowered {};
    try {
        lowered = FfiConverterSequenceFloat::lower(embedding);
    } catch (...) {
        releaseHandle(handle, ostrel_ffi_fn_free_embeddingmanagerffi);
        throw;
    }
    // The result is a plain integer, so there is no buffer to lift.
    return guardedCall(
        [&](CallStatus* s) { return ostrel_ffi_fn_method_embeddingmanagerffi_get_best_speaker_match(handle, lowered, s); },
        FfiConverterTypeOstrelFFIError::throwFrom);
}

// An empty optional is an ordinary result, not a failure. The threshold is passed to the library
// unchanged.
std::optional<std::uint32_t> EmbeddingManagerFfi::searchSpeaker(const std::vector<float>& embedding, float threshold)
{
    auto handle = cloneHandle();
    NativeBuffer lowered {};
    try {
        lowered = FfiConverterSequenceFloat::lower(embedding);
    } catch (...) {
        releaseHandle(handle, ostrel_ffi_fn_free_embeddingmanagerffi);
        throw;
    }
    return FfiConverterOptionUInt32::lift(guardedCall([&](CallStatus* s) {
        return ostrel_ffi_fn_method_embeddingmanagerffi_search_speaker(handle, lowered, threshold, s);
    }));
}

} // namespace Ostrel::Generated
