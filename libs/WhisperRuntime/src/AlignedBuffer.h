#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace WhisperRuntime::Detail {

// Heap bytes aligned for vector loads. Allocation failure throws
// std::bad_alloc, which the public functions turn into an error result.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t size) { resize(size); }

    void resize(std::size_t size)
    {
        if (size == m_size)
            return;
        m_data.reset();
        m_size = 0;
        if (size == 0)
            return;
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        void* p = std::aligned_alloc(alignment, rounded);
        if (!p)
            throw std::bad_alloc();
        m_data.reset(static_cast<std::byte*>(p));
        m_size = size;
    }

    std::byte* data() { return m_data.get(); }
    const std::byte* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }

    template <typename T> T* as() { return reinterpret_cast<T*>(m_data.get()); }
    template <typename T> const T* as() const { return reinterpret_cast<const T*>(m_data.get()); }

    static constexpr std::size_t alignment = 64;

private:
    struct Free {
        void operator()(std::byte* p) const { std::free(p); }
    };
    std::unique_ptr<std::byte, Free> m_data;
    std::size_t m_size = 0;
};

// A float array with the same alignment, for scratch space.
class FloatBuffer {
public:
    void resize(std::size_t count) { m_buffer.resize(count * sizeof(float)); }
    // Grows only, so repeated use does not reallocate.
    float* ensure(std::size_t count)
    {
        if (count * sizeof(float) > m_buffer.size())
            m_buffer.resize(count * sizeof(float));
        return m_buffer.as<float>();
    }
    float* data() { return m_buffer.as<float>(); }
    const float* data() const { return m_buffer.as<float>(); }
    std::size_t size() const { return m_buffer.size() / sizeof(float); }

private:
    AlignedBuffer m_buffer;
};

} // namespace WhisperRuntime::Detail
