#pragma once

// The library's side of the serialized form: big-endian values without
// padding, counts before elements.

#include "ostrel_ffi/Operations.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace OstrelFfi::Bytes {

class Reader {
public:
    Reader(const std::uint8_t* data, std::uint64_t length)
        : m_data(data)
        , m_length(length)
    {
    }

    template <typename T>
    T readInteger()
    {
        static_assert(std::is_integral_v<T>);
        need(sizeof(T));
        std::make_unsigned_t<T> value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            value = static_cast<std::make_unsigned_t<T>>((value << 8) | m_data[m_offset + i]);
        m_offset += sizeof(T);
        return static_cast<T>(value);
    }

    float readFloat() { return std::bit_cast<float>(readInteger<std::uint32_t>()); }
    double readDouble() { return std::bit_cast<double>(readInteger<std::uint64_t>()); }

    std::size_t readCount()
    {
        const auto count = readInteger<std::int32_t>();
        if (count < 0)
            throw InternalFault("out of range integral type conversion attempted");
        return static_cast<std::size_t>(count);
    }

    std::vector<std::int16_t> readInt16Sequence()
    {
        const auto count = readCount();
        need(std::uint64_t(count) * 2);
        std::vector<std::int16_t> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(readInteger<std::int16_t>());
        return out;
    }

    std::vector<float> readFloatSequence()
    {
        const auto count = readCount();
        need(std::uint64_t(count) * 4);
        std::vector<float> out;
        out.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            out.push_back(readFloat());
        return out;
    }

    void finish() const
    {
        if (m_offset != m_length)
            throw InternalFault(
                "junk data left in buffer after lifting (count: " + std::to_string(m_length - m_offset) + ")");
    }

private:
    void need(std::uint64_t bytes) const
    {
        const auto left = m_length - m_offset;
        if (left < bytes)
            throw InternalFault("not enough bytes remaining in buffer (" + std::to_string(left) + " < "
                + std::to_string(bytes) + ")");
    }

    const std::uint8_t* m_data;
    std::uint64_t m_length;
    std::uint64_t m_offset = 0;
};

class Writer {
public:
    template <typename T>
    void writeInteger(T value)
    {
        static_assert(std::is_integral_v<T>);
        const auto bits = static_cast<std::make_unsigned_t<T>>(value);
        for (int i = int(sizeof(T)) - 1; i >= 0; --i)
            m_bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }

    void writeFloat(float v) { writeInteger(std::bit_cast<std::uint32_t>(v)); }
    void writeDouble(double v) { writeInteger(std::bit_cast<std::uint64_t>(v)); }

    void writeCount(std::size_t count)
    {
        if (count > std::size_t(INT32_MAX))
            throw InternalFault("out of range integral type conversion attempted");
        writeInteger(static_cast<std::int32_t>(count));
    }

    void writeString(const std::string& s)
    {
        writeCount(s.size());
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
    }

    void writeInt16Sequence(const std::vector<std::int16_t>& values)
    {
        writeCount(values.size());
        m_bytes.reserve(m_bytes.size() + values.size() * 2);
        for (auto v : values)
            writeInteger(v);
    }

    void writeFloatSequence(const std::vector<float>& values)
    {
        writeCount(values.size());
        m_bytes.reserve(m_bytes.size() + values.size() * 4);
        for (auto v : values)
            writeFloat(v);
    }

    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace OstrelFfi::Bytes
