#pragma once

#include <cstdint>

// What the wrapper was built against: the library's contract version and
// one checksum per operation, in the order the compatibility check asks.
namespace Ostrel::Generated::Contract {

inline constexpr std::uint32_t Version = 30;

struct Checksum {
    const char* operation;
    std::uint16_t (*exported)();
    std::uint16_t expected;
};

// Held apart from the library's own numbers so that a mismatch is caught. A
// test build sets OSTREL_WRAPPER_CHECKSUM_SKEW to expect a wrong one.
#ifdef OSTREL_WRAPPER_CHECKSUM_SKEW
inline constexpr std::uint16_t SegmentChecksum = 0x7e14;
#else
inline constexpr std::uint16_t SegmentChecksum = 0x7e13;
#endif

} // namespace Ostrel::Generated::Contract
