/*
 * Keeps audio chunks in a fixed ring of slots that point into one block of memory. The producer
 * fills a slot and then advances the write index; the consumer looks at the oldest slot with
 * `front`, uses it in place and gives it back with `pop`.
 */
#include "Features/Recording/Services/SPSCRingBuffer.h"

#include <cassert>
#include <cstring>
#include <stdexcept>

namespace Recording {

SPSCRingBuffer::SPSCRingBuffer(std::size_t capacity, std::size_t slotByteCapacity)
    : m_capacity(capacity)
    , m_slotByteCapacity(slotByteCapacity)
{
    if (capacity == 0 || slotByteCapacity == 0)
        throw std::invalid_argument("a ring needs at least one slot of at least one byte");
    m_storage = std::make_unique<std::byte[]>(capacity * slotByteCapacity);
    m_slots.resize(capacity);
    for (std::size_t i = 0; i < capacity; ++i)
        m_slots[i].data = m_storage.get() + i * slotByteCapacity;
}

bool SPSCRingBuffer::push(const TrackID& track, std::span<const float> interleaved, int channels,
    std::chrono::nanoseconds captureTime)
{
    const std::size_t bytes = interleaved.size_bytes();
    if (bytes > m_slotByteCapacity || channels <= 0)
        return false;
    const std::size_t write = m_writeIndex.load(std::memory_order_relaxed);
    // The difference of the indices is the number of stored chunks: with capacity 256, write 300
    // and read 44 mean full. The acquire pairs with the release in `pop`, so a slot is reused only
    // after the consumer has finished with it.
    if (write - m_readIndex.load(std::memory_order_acquire) >= m_capacity)
        return false;
    AudioChunk& slot = m_slots[write % m_capacity];
    if (bytes > 0)
        std::memcpy(slot.data, interleaved.data(), bytes);
    slot.byteCount = bytes;
    slot.track = track;
    slot.channels = channels;
    // Division drops an incomplete frame from the count: 7 samples in 2 channels give 3 frames,
    // while `byteCount` still covers all 7.
    slot.frameCount = static_cast<int>(interleaved.size() / static_cast<std::size_t>(channels));
    slot.captureTime = captureTime;
    m_writeIndex.store(write + 1, std::memory_order_release);
    return true;
}

const AudioChunk* SPSCRingBuffer::front() const
{
    const std::size_t read = m_readIndex.load(std::memory_order_relaxed);
    if (read == m_writeIndex.load(std::memory_order_acquire))
        return nullptr;
    return &m_slots[read % m_capacity];
}

void SPSCRingBuffer::pop()
{
    const std::size_t read = m_readIndex.load(std::memory_order_relaxed);
    assert(read != m_writeIndex.load(std::memory_order_acquire));
    m_readIndex.store(read + 1, std::memory_order_release);
}

} // namespace Recording
