#include "ostrel_ffi/ostrel_ffi.h"

#include "Bytes.h"
#include "Checksums.h"
#include "ostrel_ffi/Operations.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

using namespace OstrelFfi;

namespace {

NativeBuffer allocate(std::uint64_t size)
{
    // Every buffer handed out has a data pointer, also when it is empty.
    auto* data = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
    if (!data)
        throw std::bad_alloc();
    return NativeBuffer { size, size, data };
}

NativeBuffer fromBytes(const std::uint8_t* bytes, std::size_t count)
{
    auto buffer = allocate(count);
    if (count)
        std::memcpy(buffer.data, bytes, count);
    return buffer;
}

NativeBuffer fromBytes(const std::vector<std::uint8_t>& bytes)
{
    return fromBytes(bytes.data(), bytes.size());
}

void checkBuffer(const NativeBuffer& buffer)
{
    if (!buffer.data && (buffer.len != 0 || buffer.capacity != 0))
        throw InternalFault("buffer with a null data pointer and a non-zero length or capacity");
    if (buffer.len > buffer.capacity)
        throw InternalFault("buffer length exceeds its capacity");
}

void release(const NativeBuffer& buffer)
{
    std::free(buffer.data);
}

// Takes an argument buffer: checks it, reads it and releases it, also when
// reading fails, and names the argument in the fault.
template <typename F>
auto takeArgument(const char* name, NativeBuffer buffer, F&& read)
{
    try {
        checkBuffer(buffer);
    } catch (const InternalFault& e) {
        throw InternalFault(std::string("Failed to convert arg '") + name + "': " + e.what());
    }
    struct Releaser {
        NativeBuffer b;
        ~Releaser() { release(b); }
    } releaser { buffer };
    try {
        Bytes::Reader reader(buffer.data, buffer.len);
        auto value = read(reader);
        reader.finish();
        return value;
    } catch (const InternalFault& e) {
        throw InternalFault(std::string("Failed to convert arg '") + name + "': " + e.what());
    }
}

std::string takeString(const char* name, NativeBuffer buffer)
{
    try {
        checkBuffer(buffer);
    } catch (const InternalFault& e) {
        throw InternalFault(std::string("Failed to convert arg '") + name + "': " + e.what());
    }
    std::string s(reinterpret_cast<const char*>(buffer.data), std::size_t(buffer.len));
    release(buffer);
    return s;
}

void setFault(CallStatus* status, const std::string& message)
{
    status->code = 2;
    status->error_buf = fromBytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
}

void setFailure(CallStatus* status, const char* prefix, const std::string& message)
{
    std::fprintf(stderr, "%s%s\n", prefix, message.c_str());
    Bytes::Writer writer;
    writer.writeInteger<std::int32_t>(1);
    writer.writeString(message);
    status->code = 1;
    status->error_buf = fromBytes(writer.bytes());
}

// Runs one export: a declared failure becomes code 1 (with its line on
// standard error), anything else code 2 with its message. Nothing escapes.
template <typename R, typename F>
R call(CallStatus* status, const char* failurePrefix, F&& body)
{
    try {
        return body();
    } catch (const Failure& e) {
        try {
            if (failurePrefix)
                setFailure(status, failurePrefix, e.what());
            else
                setFault(status, e.what());
        } catch (...) {
            status->code = 2;
        }
    } catch (const std::exception& e) {
        try {
            setFault(status, e.what());
        } catch (...) {
            status->code = 2;
        }
    } catch (...) {
        try {
            setFault(status, "Unknown panic!");
        } catch (...) {
            status->code = 2;
        }
    }
    return R {};
}

// One reference-counted library object; a handle is a pointer to it and
// carries one reference.
template <typename T>
struct Shared {
    template <typename... Args>
    explicit Shared(Args&&... args)
        : object(std::forward<Args>(args)...)
    {
    }
    std::atomic<std::uint64_t> references { 1 };
    T object;
};

template <typename T>
Shared<T>* sharedOf(void* handle)
{
    if (!handle)
        throw InternalFault("null object handle");
    return static_cast<Shared<T>*>(handle);
}

template <typename T>
void* cloneHandle(void* handle)
{
    auto* shared = sharedOf<T>(handle);
    if (shared->references.fetch_add(1, std::memory_order_relaxed) == UINT64_MAX - 1) {
        std::fputs("ostrel_ffi: object reference count overflow\n", stderr);
        std::abort();
    }
    return handle;
}

template <typename T>
void dropHandle(void* handle)
{
    auto* shared = sharedOf<T>(handle);
    if (shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete shared;
}

// A method consumes the reference its handle carries, whatever the outcome.
template <typename T, typename F>
auto withObject(void* handle, F&& body)
{
    auto* shared = sharedOf<T>(handle);
    struct Dropper {
        void* h;
        ~Dropper() { dropHandle<T>(h); }
    } dropper { handle };
    return body(shared->object);
}

} // namespace

extern "C" {

uint32_t ffi_ostrel_ffi_contract_version(void)
{
    return Checksums::ContractVersion;
}

NativeBuffer ffi_ostrel_ffi_buffer_alloc(uint64_t size, CallStatus* status)
{
    return call<NativeBuffer>(status, nullptr, [&] { return allocate(size); });
}

NativeBuffer ffi_ostrel_ffi_buffer_from_bytes(CallerBytes bytes, CallStatus* status)
{
    return call<NativeBuffer>(status, nullptr, [&] {
        if (bytes.len < 0)
            throw InternalFault("bytes length negative or overflowed");
        if (!bytes.data && bytes.len != 0)
            throw InternalFault("null data pointer with a non-zero length");
        return fromBytes(bytes.data, std::size_t(bytes.len));
    });
}

void ffi_ostrel_ffi_buffer_free(NativeBuffer buf, CallStatus* status)
{
    call<int>(status, nullptr, [&] {
        checkBuffer(buf);
        release(buf);
        return 0;
    });
}

NativeBuffer ffi_ostrel_ffi_buffer_reserve(NativeBuffer buf, uint64_t additional, CallStatus* status)
{
    return call<NativeBuffer>(status, nullptr, [&] {
        checkBuffer(buf);
        if (buf.capacity - buf.len >= additional && buf.data)
            return buf;
        if (additional > UINT64_MAX - buf.len)
            throw InternalFault("buffer size overflow");
        const auto capacity = buf.len + additional;
        auto* data = static_cast<std::uint8_t*>(std::realloc(buf.data, capacity == 0 ? 1 : capacity));
        if (!data)
            throw std::bad_alloc();
        return NativeBuffer { capacity, buf.len, data };
    });
}

NativeBuffer ostrel_ffi_fn_func_read_wav_ffi(NativeBuffer file_path, CallStatus* status)
{
    return call<NativeBuffer>(status, "Failed to read wav: ", [&] {
        const auto path = takeString("file_path", file_path);
        const auto wav = readWav(path);
        Bytes::Writer writer;
        writer.writeInt16Sequence(wav.samples);
        writer.writeInteger(wav.rate);
        return fromBytes(writer.bytes());
    });
}

NativeBuffer ostrel_ffi_fn_func_segment_ffi(NativeBuffer samples, uint32_t sample_rate, NativeBuffer model_path,
    CallStatus* status)
{
    return call<NativeBuffer>(status, "Segmentation failure: ", [&] {
        std::vector<std::int16_t> values;
        std::string path;
        try {
            values = takeArgument("samples", samples, [](auto& r) { return r.readInt16Sequence(); });
        } catch (...) {
            release(model_path);
            throw;
        }
        path = takeString("model_path", model_path);
        const auto segments = segment(values, sample_rate, path);
        Bytes::Writer writer;
        writer.writeCount(segments.size());
        for (const auto& s : segments) {
            writer.writeDouble(s.start);
            writer.writeDouble(s.end);
            writer.writeInt16Sequence(s.samples);
        }
        return fromBytes(writer.bytes());
    });
}

NativeBuffer ostrel_ffi_fn_func_compute_fbank_ffi(NativeBuffer samples, CallStatus* status)
{
    return call<NativeBuffer>(status, "Compute failure: ", [&] {
        const auto values = takeArgument("samples", samples, [](auto& r) { return r.readFloatSequence(); });
        const auto fbank = computeFbank(values);
        Bytes::Writer writer;
        writer.writeInteger(fbank.rows);
        writer.writeInteger(fbank.cols);
        writer.writeFloatSequence(fbank.frames);
        return fromBytes(writer.bytes());
    });
}

NativeBuffer ostrel_ffi_fn_func_convert_integer_to_float_audio_ffi(NativeBuffer samples, CallStatus* status)
{
    return call<NativeBuffer>(status, nullptr, [&] {
        const auto values = takeArgument("samples", samples, [](auto& r) { return r.readInt16Sequence(); });
        Bytes::Writer writer;
        writer.writeFloatSequence(convertIntegerToFloatAudio(values));
        return fromBytes(writer.bytes());
    });
}

void* ostrel_ffi_fn_constructor_embeddingextractorffi_new(NativeBuffer model_path, CallStatus* status)
{
    return call<void*>(status, "Extractor init failure: ", [&]() -> void* {
        const auto path = takeString("model_path", model_path);
        return new Shared<EmbeddingExtractor>(path);
    });
}

NativeBuffer ostrel_ffi_fn_method_embeddingextractorffi_compute(void* ptr, NativeBuffer samples, CallStatus* status)
{
    return call<NativeBuffer>(status, "Compute failure: ", [&] {
        return withObject<EmbeddingExtractor>(ptr, [&](EmbeddingExtractor& extractor) {
            const auto values = takeArgument("samples", samples, [](auto& r) { return r.readInt16Sequence(); });
            Bytes::Writer writer;
            writer.writeFloatSequence(extractor.compute(values));
            return fromBytes(writer.bytes());
        });
    });
}

NativeBuffer ostrel_ffi_fn_method_embeddingextractorffi_compute_each(void* ptr, NativeBuffer pieces, CallStatus* status)
{
    return call<NativeBuffer>(status, "Compute failure: ", [&] {
        return withObject<EmbeddingExtractor>(ptr, [&](EmbeddingExtractor& extractor) {
            const auto values = takeArgument("pieces", pieces, [](auto& r) {
                std::vector<std::vector<std::int16_t>> all(r.readCount());
                for (auto& piece : all)
                    piece = r.readInt16Sequence();
                return all;
            });
            const auto measured = extractor.computeEach(values);
            Bytes::Writer writer;
            writer.writeCount(measured.size());
            for (const auto& piece : measured) {
                writer.writeInteger<std::uint8_t>(piece.failure ? 1 : 0);
                if (piece.failure)
                    writer.writeString(*piece.failure);
                writer.writeFloatSequence(piece.embedding);
            }
            return fromBytes(writer.bytes());
        });
    });
}

void* ostrel_ffi_fn_clone_embeddingextractorffi(void* ptr, CallStatus* status)
{
    return call<void*>(status, nullptr, [&] { return cloneHandle<EmbeddingExtractor>(ptr); });
}

void ostrel_ffi_fn_free_embeddingextractorffi(void* ptr, CallStatus* status)
{
    call<int>(status, nullptr, [&] {
        dropHandle<EmbeddingExtractor>(ptr);
        return 0;
    });
}

void* ostrel_ffi_fn_constructor_embeddingmanagerffi_new(uint32_t max_speakers, CallStatus* status)
{
    return call<void*>(status, nullptr, [&]() -> void* { return new Shared<EmbeddingManager>(max_speakers); });
}

NativeBuffer ostrel_ffi_fn_method_embeddingmanagerffi_search_speaker(void* ptr, NativeBuffer embedding,
    float threshold, CallStatus* status)
{
    return call<NativeBuffer>(status, nullptr, [&] {
        return withObject<EmbeddingManager>(ptr, [&](EmbeddingManager& manager) {
            const auto values
                = takeArgument("embedding", embedding, [](auto& r) { return r.readFloatSequence(); });
            const auto id = manager.searchSpeaker(values, threshold);
            Bytes::Writer writer;
            writer.writeInteger<std::uint8_t>(id ? 1 : 0);
            if (id)
                writer.writeInteger(*id);
            return fromBytes(writer.bytes());
        });
    });
}

uint32_t ostrel_ffi_fn_method_embeddingmanagerffi_get_best_speaker_match(void* ptr, NativeBuffer embedding,
    CallStatus* status)
{
    return call<uint32_t>(status, "Speaker match failure: ", [&] {
        return withObject<EmbeddingManager>(ptr, [&](EmbeddingManager& manager) {
            const auto values
                = takeArgument("embedding", embedding, [](auto& r) { return r.readFloatSequence(); });
            return manager.getBestSpeakerMatch(values);
        });
    });
}

NativeBuffer ostrel_ffi_fn_method_embeddingmanagerffi_get_all_speakers(void* ptr, CallStatus* status)
{
    return call<NativeBuffer>(status, nullptr, [&] {
        return withObject<EmbeddingManager>(ptr, [&](EmbeddingManager& manager) {
            const auto all = manager.getAllSpeakers();
            Bytes::Writer writer;
            writer.writeCount(all.size());
            for (const auto& [id, embedding] : all) {
                writer.writeInteger(id);
                writer.writeFloatSequence(embedding);
            }
            return fromBytes(writer.bytes());
        });
    });
}

void* ostrel_ffi_fn_clone_embeddingmanagerffi(void* ptr, CallStatus* status)
{
    return call<void*>(status, nullptr, [&] { return cloneHandle<EmbeddingManager>(ptr); });
}

void ostrel_ffi_fn_free_embeddingmanagerffi(void* ptr, CallStatus* status)
{
    call<int>(status, nullptr, [&] {
        dropHandle<EmbeddingManager>(ptr);
        return 0;
    });
}

uint16_t ostrel_ffi_checksum_func_compute_fbank_ffi(void) { return Checksums::ComputeFbank; }
uint16_t ostrel_ffi_checksum_func_convert_integer_to_float_audio_ffi(void)
{
    return Checksums::ConvertIntegerToFloatAudio;
}
uint16_t ostrel_ffi_checksum_func_read_wav_ffi(void) { return Checksums::ReadWav; }
uint16_t ostrel_ffi_checksum_func_segment_ffi(void) { return Checksums::Segment; }
uint16_t ostrel_ffi_checksum_method_embeddingextractorffi_compute(void) { return Checksums::ExtractorCompute; }
uint16_t ostrel_ffi_checksum_method_embeddingmanagerffi_get_all_speakers(void)
{
    return Checksums::ManagerGetAllSpeakers;
}
uint16_t ostrel_ffi_checksum_method_embeddingmanagerffi_get_best_speaker_match(void)
{
    return Checksums::ManagerGetBestSpeakerMatch;
}
uint16_t ostrel_ffi_checksum_method_embeddingmanagerffi_search_speaker(void)
{
    return Checksums::ManagerSearchSpeaker;
}
uint16_t ostrel_ffi_checksum_constructor_embeddingextractorffi_new(void) { return Checksums::ExtractorNew; }
uint16_t ostrel_ffi_checksum_constructor_embeddingmanagerffi_new(void) { return Checksums::ManagerNew; }
uint16_t ostrel_ffi_checksum_method_embeddingextractorffi_compute_each(void) { return Checksums::ExtractorComputeEach; }

} // extern "C"
