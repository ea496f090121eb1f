#pragma once

#include "Features/Recording/Services/AudioChunk.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace Recording {

// Hands audio from one capture thread to one drain thread without locks or
// allocation: every slot's memory is allocated once, the indices only grow,
// and each side publishes its index with a release store that the other
// side reads with an acquire load.
class SPSCRingBuffer {
public:
    static constexpr std::size_t defaultCapacity = 256;
    static constexpr std::size_t defaultSlotByteCapacity = 64 * 1024;

    SPSCRingBuffer(std::size_t capacity = defaultCapacity, std::size_t slotByteCapacity = defaultSlotByteCapacity);

    SPSCRingBuffer(const SPSCRingBuffer&) = delete;
    SPSCRingBuffer& operator=(const SPSCRingBuffer&) = delete;

    std::size_t capacity() const { return m_capacity; }
    std::size_t slotByteCapacity() const { return m_slotByteCapacity; }

    // Producer only. Copies `interleaved` into the next slot; false when the
    // ring is full or the frames do not fit in a slot.
    bool push(const TrackID& track, std::span<const float> interleaved, int channels,
        std::chrono::nanoseconds captureTime);

    // Consumer only. The oldest stored chunk, or null when the ring is empty;
    // it stays valid until `pop`.
    const AudioChunk* front() const;
    void pop();

private:
    std::size_t m_capacity;
    std::size_t m_slotByteCapacity;
    std::unique_ptr<std::byte[]> m_storage;
    std::vector<AudioChunk> m_slots;
    alignas(64) std::atomic<std::size_t> m_readIndex { 0 };
    alignas(64) std::atomic<std::size_t> m_writeIndex { 0 };
};

} // namespace Recording
