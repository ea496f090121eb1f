#pragma once

#include "Model.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace WhisperRuntime::Detail {

// A model file that cannot be used; the message is a sentence for people.
class ModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sequential bytes with a known end, so that every size read from the file
// can be checked against what is really there before anything is allocated.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t remaining() const = 0;
    // Reads exactly `size` bytes (the caller has checked `remaining`).
    virtual void read(void* destination, std::size_t size) = 0;
};

// Reads and checks a GGML whisper model. Throws ModelError.
std::unique_ptr<Model> readModel(ByteSource& source);
std::unique_ptr<Model> readModelFile(const std::string& path);
std::unique_ptr<Model> readModelBuffer(const void* data, std::size_t size);

inline constexpr std::uint32_t ggmlMagic = 0x67676d6c; // "ggml" as a little-endian number

} // namespace WhisperRuntime::Detail
