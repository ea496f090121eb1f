#pragma once

#include <cstdint>

// Contract version of the C interface and one checksum per operation; the
// wrapper holds the same numbers and refuses to talk to a library that
// differs. Change a number whenever that part of the interface changes.
namespace OstrelFfi::Checksums {
inline constexpr std::uint32_t ContractVersion = 30;
inline constexpr std::uint16_t ComputeFbank = 0x3a51;
inline constexpr std::uint16_t ConvertIntegerToFloatAudio = 0x61c2;
inline constexpr std::uint16_t ReadWav = 0x0d97;
inline constexpr std::uint16_t Segment = 0x7e13;
inline constexpr std::uint16_t ExtractorCompute = 0x2b88;
inline constexpr std::uint16_t ManagerGetAllSpeakers = 0x5f04;
inline constexpr std::uint16_t ManagerGetBestSpeakerMatch = 0x1c6e;
inline constexpr std::uint16_t ManagerSearchSpeaker = 0x4a39;
inline constexpr std::uint16_t ExtractorNew = 0x66d0;
inline constexpr std::uint16_t ManagerNew = 0x09f5;
inline constexpr std::uint16_t ExtractorComputeEach = 0x3d2e;
} // namespace OstrelFfi::Checksums
