#pragma once

#include "GuardedCall.h"
#include "OstrelFfi.h"
#include "Records.h"

#include <memory>

#include <map>
#include <optional>
#include <span>

namespace Ostrel::Generated {

struct FfiConverterSequenceInt16 {
    static std::vector<std::int16_t> read(ByteReader& r)
    {
        const auto n = r.readCount();
        if (r.remaining() < std::uint64_t(n) * 2)
            throw BoundaryInternalError::of(BoundaryInternalError::Case::bufferOverflow);
        std::vector<std::int16_t> v;
        v.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(r.read<std::int16_t>());
        return v;
    }
    static void write(const std::vector<std::int16_t>& v, ByteWriter& w)
    {
        w.writeCount(v.size());
        w.bytes().reserve(w.bytes().size() + v.size() * 2);
        for (auto s : v)
            w.write(s);
    }
    static NativeBuffer lower(const std::vector<std::int16_t>& v) { return lowerValue<FfiConverterSequenceInt16>(v); }
    static std::vector<std::int16_t> lift(NativeBuffer b) { return liftBuffer<FfiConverterSequenceInt16>(b); }
};

struct FfiConverterSequenceFloat {
    static std::vector<float> read(ByteReader& r)
    {
        const auto n = r.readCount();
        if (r.remaining() < std::uint64_t(n) * 4)
            throw BoundaryInternalError::of(BoundaryInternalError::Case::bufferOverflow);
        std::vector<float> v;
        v.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(r.read<float>());
        return v;
    }
    static void write(const std::vector<float>& v, ByteWriter& w)
    {
        w.writeCount(v.size());
        w.bytes().reserve(w.bytes().size() + v.size() * 4);
        for (auto s : v)
            w.write(s);
    }
    static NativeBuffer lower(const std::vector<float>& v) { return lowerValue<FfiConverterSequenceFloat>(v); }
    static std::vector<float> lift(NativeBuffer b) { return liftBuffer<FfiConverterSequenceFloat>(b); }
};

struct FfiConverterSequenceSequenceInt16 {
    static void write(const std::vector<std::span<const std::int16_t>>& pieces, ByteWriter& w)
    {
        w.writeCount(pieces.size());
        for (const auto piece : pieces) {
            w.writeCount(piece.size());
            w.bytes().reserve(w.bytes().size() + piece.size() * 2);
            for (auto s : piece)
                w.write(s);
        }
    }
    static NativeBuffer lower(const std::vector<std::span<const std::int16_t>>& pieces)
    {
        return lowerValue<FfiConverterSequenceSequenceInt16>(pieces);
    }
};

struct FfiConverterTypeSegmentFFI {
    static SegmentFfi read(ByteReader& r)
    {
        SegmentFfi s;
        s.start = r.read<double>();
        s.end = r.read<double>();
        s.samples = FfiConverterSequenceInt16::read(r);
        return s;
    }
    static void write(const SegmentFfi& s, ByteWriter& w)
    {
        w.write(s.start);
        w.write(s.end);
        FfiConverterSequenceInt16::write(s.samples, w);
    }
    static NativeBuffer lower(const SegmentFfi& v) { return lowerValue<FfiConverterTypeSegmentFFI>(v); }
    static SegmentFfi lift(NativeBuffer b) { return liftBuffer<FfiConverterTypeSegmentFFI>(b); }
};

struct FfiConverterSequenceTypeSegmentFFI {
    static std::vector<SegmentFfi> read(ByteReader& r)
    {
        const auto n = r.readCount();
        std::vector<SegmentFfi> v;
        v.reserve(std::min<std::size_t>(n, r.remaining() / 20));
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(FfiConverterTypeSegmentFFI::read(r));
        return v;
    }
    static void write(const std::vector<SegmentFfi>& v, ByteWriter& w)
    {
        w.writeCount(v.size());
        for (const auto& s : v)
            FfiConverterTypeSegmentFFI::write(s, w);
    }
    static std::vector<SegmentFfi> lift(NativeBuffer b) { return liftBuffer<FfiConverterSequenceTypeSegmentFFI>(b); }
};

struct FfiConverterTypeFbankTupleFFI {
    static FbankTupleFfi read(ByteReader& r)
    {
        FbankTupleFfi t;
        t.rows = r.read<std::int32_t>();
        t.cols = r.read<std::int32_t>();
        t.frames = FfiConverterSequenceFloat::read(r);
        return t;
    }
    static void write(const FbankTupleFfi& t, ByteWriter& w)
    {
        w.write(t.rows);
        w.write(t.cols);
        FfiConverterSequenceFloat::write(t.frames, w);
    }
    static FbankTupleFfi lift(NativeBuffer b) { return liftBuffer<FfiConverterTypeFbankTupleFFI>(b); }
};

struct FfiConverterTypeReadWavTupleFFI {
    static ReadWavTupleFfi read(ByteReader& r)
    {
        ReadWavTupleFfi t;
        t.samples = FfiConverterSequenceInt16::read(r);
        t.rate = r.read<std::uint32_t>();
        return t;
    }
    static void write(const ReadWavTupleFfi& t, ByteWriter& w)
    {
        FfiConverterSequenceInt16::write(t.samples, w);
        w.write(t.rate);
    }
    static ReadWavTupleFfi lift(NativeBuffer b) { return liftBuffer<FfiConverterTypeReadWavTupleFFI>(b); }
};

struct FfiConverterTypePieceEmbeddingFFI {
    static PieceEmbeddingFfi read(ByteReader& r)
    {
        PieceEmbeddingFfi piece;
        switch (r.read<std::uint8_t>()) {
        case 0:
            break;
        case 1:
            piece.failure = r.readString();
            break;
        default:
            throw BoundaryInternalError::of(BoundaryInternalError::Case::unexpectedOptionalTag);
        }
        piece.embedding = FfiConverterSequenceFloat::read(r);
        return piece;
    }
};

struct FfiConverterSequenceTypePieceEmbeddingFFI {
    static std::vector<PieceEmbeddingFfi> read(ByteReader& r)
    {
        const auto n = r.readCount();
        std::vector<PieceEmbeddingFfi> v;
        v.reserve(std::min<std::size_t>(n, r.remaining() / 5));
        for (std::size_t i = 0; i < n; ++i)
            v.push_back(FfiConverterTypePieceEmbeddingFFI::read(r));
        return v;
    }
    static std::vector<PieceEmbeddingFfi> lift(NativeBuffer b)
    {
        return liftBuffer<FfiConverterSequenceTypePieceEmbeddingFFI>(b);
    }
};

struct FfiConverterOptionUInt32 {
    static std::optional<std::uint32_t> read(ByteReader& r)
    {
        switch (r.read<std::uint8_t>()) {
        case 0:
            return std::nullopt;
        case 1:
            return r.read<std::uint32_t>();
        default:
            throw BoundaryInternalError::of(BoundaryInternalError::Case::unexpectedOptionalTag);
        }
    }
    static void write(const std::optional<std::uint32_t>& v, ByteWriter& w)
    {
        w.write(std::uint8_t(v ? 1 : 0));
        if (v)
            w.write(*v);
    }
    static std::optional<std::uint32_t> lift(NativeBuffer b) { return liftBuffer<FfiConverterOptionUInt32>(b); }
};

struct FfiConverterDictionaryUInt32SequenceFloat {
    using Type = std::map<std::uint32_t, std::vector<float>>;
    static Type read(ByteReader& r)
    {
        const auto n = r.readCount();
        Type map;
        for (std::size_t i = 0; i < n; ++i) {
            const auto key = r.read<std::uint32_t>();
            map[key] = FfiConverterSequenceFloat::read(r); // a repeated key keeps the later value
        }
        return map;
    }
    static void write(const Type& map, ByteWriter& w)
    {
        w.writeCount(map.size());
        for (const auto& [key, value] : map) {
            w.write(key);
            FfiConverterSequenceFloat::write(value, w);
        }
    }
    static Type lift(NativeBuffer b) { return liftBuffer<FfiConverterDictionaryUInt32SequenceFloat>(b); }
};

struct FfiConverterTypeOstrelFFIError {
    static OstrelFfiError read(ByteReader& r)
    {
        const auto index = r.read<std::int32_t>();
        if (index != 1 && index != 2)
            throw BoundaryInternalError::of(BoundaryInternalError::Case::unexpectedEnumCase);
        return OstrelFfiError(OstrelFfiError::Case(index), r.readString());
    }
    static OstrelFfiError lift(NativeBuffer b) { return liftBuffer<FfiConverterTypeOstrelFFIError>(b); }
    // The error reader of guardedCall: lifts the value and throws it.
    static void throwFrom(NativeBuffer b) { throw lift(b); }
};

// Objects cross as their handle; reading one adopts the reference it
// carries, writing one passes a new reference.
template <typename Object>
struct FfiConverterObject {
    static std::unique_ptr<Object> read(ByteReader& r)
    {
        const auto handle = r.read<std::uint64_t>();
        if (handle == 0)
            throw BoundaryInternalError::of(BoundaryInternalError::Case::unexpectedNullPointer);
        return std::make_unique<Object>(UnsafeFromRawPointer {}, reinterpret_cast<void*>(handle));
    }
    static void write(const Object& object, ByteWriter& w)
    {
        w.write(std::uint64_t(reinterpret_cast<std::uintptr_t>(object.cloneHandle())));
    }
};
using FfiConverterTypeEmbeddingExtractorFFI = FfiConverterObject<EmbeddingExtractorFfi>;
using FfiConverterTypeEmbeddingManagerFFI = FfiConverterObject<EmbeddingManagerFfi>;

} // namespace Ostrel::Generated
