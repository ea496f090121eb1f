#pragma once

// The wrapper's side of the serialized form: big-endian, unpadded, counts
// before elements. Result buffers are read in place.

#include "BoundaryInternalError.h"

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Ostrel::Generated {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::uint64_t length)
        : m_data(data)
        , m_length(length)
    {
    }

    template <typename T>
    T read()
    {
        if constexpr (std::is_same_v<T, float>) {
            return std::bit_cast<float>(read<std::uint32_t>());
        } else if constexpr (std::is_same_v<T, double>) {
            return std::bit_cast<double>(read<std::uint64_t>());
        } else {
            if (m_length - m_offset < sizeof(T))
                throw BoundaryInternalError::of(BoundaryInternalError::Case::bufferOverflow);
            std::make_unsigned_t<T> value = 0;
            for (std::size_t i = 0; i < sizeof(T); ++i)
                value = static_cast<std::make_unsigned_t<T>>((value << 8) | m_data[m_offset + i]);
            m_offset += sizeof(T);
            return static_cast<T>(value);
        }
    }

    // A count; a negative one is a broken contract.
    std::size_t readCount()
    {
        const auto count = read<std::int32_t>();
        if (count < 0)
            throw BoundaryInternalError::of(BoundaryInternalError::Case::bufferOverflow);
        return std::size_t(count);
    }

    std::string readString()
    {
        const auto count = readCount();
        if (m_length - m_offset < count)
            throw BoundaryInternalError::of(BoundaryInternalError::Case::bufferOverflow);
        std::string s(reinterpret_cast<const char*>(m_data + m_offset), count);
        m_offset += count;
        return s;
    }

    bool atEnd() const { return m_offset == m_length; }
    std::uint64_t remaining() const { return m_length - m_offset; }

private:
    const std::uint8_t* m_data;
    std::uint64_t m_length;
    std::uint64_t m_offset = 0;
};

class ByteWriter {
public:
    template <typename T>
    void write(T value)
    {
        if constexpr (std::is_same_v<T, float>) {
            write(std::bit_cast<std::uint32_t>(value));
        } else if constexpr (std::is_same_v<T, double>) {
            write(std::bit_cast<std::uint64_t>(value));
        } else {
            const auto bits = static_cast<std::make_unsigned_t<T>>(value);
            for (int i = int(sizeof(T)) - 1; i >= 0; --i)
                m_bytes.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        }
    }

    void writeCount(std::size_t count)
    {
        if (count > std::size_t(std::numeric_limits<std::int32_t>::max()))
            throw std::length_error("more than 2147483647 elements cannot cross the speaker library's boundary");
        write(std::int32_t(count));
    }

    std::vector<std::uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace Ostrel::Generated
