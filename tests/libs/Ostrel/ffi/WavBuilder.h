#pragma once

// Writes WAV files byte by byte, so each test states exactly the header it
// needs, faults included.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace OstrelTests {

class Bytes {
public:
    Bytes& tag(const char* t)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(std::uint8_t(t[i]));
        return *this;
    }
    Bytes& u16(std::uint32_t v)
    {
        data.push_back(std::uint8_t(v));
        data.push_back(std::uint8_t(v >> 8));
        return *this;
    }
    Bytes& u32(std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(std::uint8_t(v >> (8 * i)));
        return *this;
    }
    Bytes& raw(const std::vector<std::uint8_t>& bytes)
    {
        data.insert(data.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::vector<std::uint8_t> data;
};

struct WavSpec {
    std::uint16_t format = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    std::uint32_t fmtSize = 16;
    std::uint16_t extensionSize = 22;
    std::uint16_t subFormat = 1;
    std::int64_t byteRate = -1; // computed unless set
    std::int64_t blockAlign = -1;
};

inline Bytes fmtChunk(const WavSpec& s)
{
    Bytes b;
    const auto blockAlign = s.blockAlign >= 0 ? std::uint32_t(s.blockAlign) : std::uint32_t(s.channels * (s.bits / 8));
    const auto byteRate = s.byteRate >= 0 ? std::uint32_t(s.byteRate) : blockAlign * s.rate;
    b.tag("fmt ").u32(s.fmtSize).u16(s.format).u16(s.channels).u32(s.rate).u32(byteRate).u16(blockAlign).u16(s.bits);
    if (s.fmtSize >= 18)
        b.u16(s.fmtSize == 40 ? s.extensionSize : 0);
    if (s.fmtSize == 40) {
        b.u16(s.bits).u32(0).u16(s.subFormat);
        b.raw({ 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 });
    }
    return b;
}

inline std::vector<std::uint8_t> wavFile(const WavSpec& spec, const std::vector<std::uint8_t>& payload,
    std::int64_t claimedDataLength = -1)
{
    Bytes body;
    body.tag("WAVE").raw(fmtChunk(spec).data);
    body.tag("data").u32(claimedDataLength >= 0 ? std::uint32_t(claimedDataLength) : std::uint32_t(payload.size()));
    body.raw(payload);
    Bytes file;
    file.tag("RIFF").u32(std::uint32_t(body.data.size())).raw(body.data);
    return file.data;
}

inline std::vector<std::uint8_t> pcm16(const std::vector<std::int16_t>& samples)
{
    Bytes b;
    for (auto s : samples)
        b.u16(std::uint16_t(s));
    return b.data;
}

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace OstrelTests
