#include "ostrel_ffi/Operations.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace OstrelFfi {

namespace {

constexpr std::size_t ReadBufferSize = 8192;

[[noreturn]] void illFormed(const char* reason)
{
    throw Failure(std::string("Ill-formed WAVE file: ") + reason);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the file front to back and knows how many bytes are left, so every
// size a header claims is checked against the bytes present before anything
// is allocated for it.
class WavFile {
public:
    explicit WavFile(const std::string& path)
    {
        m_file.reset(std::fopen(path.c_str(), "rb"));
        if (!m_file)
            throw Failure("Unable to open \"" + path + "\": " + std::strerror(errno));
        struct stat info {};
        if (fstat(fileno(m_file.get()), &info) != 0 || !S_ISREG(info.st_mode))
            throw Failure("Unable to read \"" + path + "\": not a regular file");
        m_remaining = static_cast<std::uint64_t>(info.st_size);
        std::setvbuf(m_file.get(), nullptr, _IOFBF, ReadBufferSize);
    }

    std::uint64_t remaining() const { return m_remaining; }

    void read(void* into, std::size_t count)
    {
        if (count > m_remaining || std::fread(into, 1, count, m_file.get()) != count)
            throw Failure("Unexpected end of file: the file ends before the data it announces");
        m_remaining -= count;
    }

    void skip(std::uint64_t count)
    {
        std::array<std::uint8_t, ReadBufferSize> scratch {};
        while (count > 0) {
            const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, scratch.size()));
            read(scratch.data(), piece);
            count -= piece;
        }
    }

    std::uint16_t u16()
    {
        std::uint8_t b[2];
        read(b, 2);
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }

    std::uint32_t u32()
    {
        std::uint8_t b[4];
        read(b, 4);
        return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16)
            | (std::uint32_t(b[3]) << 24);
    }

    std::array<char, 4> tag()
    {
        std::array<char, 4> t {};
        read(t.data(), 4);
        return t;
    }

private:
    std::unique_ptr<std::FILE, FileCloser> m_file;
    std::uint64_t m_remaining = 0;
};

bool is(const std::array<char, 4>& tag, const char* text)
{
    return std::memcmp(tag.data(), text, 4) == 0;
}

enum class SampleFormat { Int, Float };

struct Format {
    SampleFormat sampleFormat = SampleFormat::Int;
    std::uint16_t channels = 0;
    std::uint32_t rate = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
};

constexpr std::array<std::uint8_t, 14> SubFormatTail = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71 };

Format readFormat(WavFile& file, std::uint32_t chunkLength)
{
    if (chunkLength < 16)
        illFormed("invalid fmt chunk size");
    const auto formatTag = file.u16();
    Format f;
    f.channels = file.u16();
    f.rate = file.u32();
    const auto byteRate = file.u32();
    f.blockAlign = file.u16();
    f.bitsPerSample = file.u16();
    std::uint32_t consumed = 16;

    if (f.channels == 0)
        illFormed("file contains zero channels");
    const std::uint32_t bytesPerSample = f.blockAlign / f.channels;
    if (bytesPerSample * 8 > 0xFFFF || f.bitsPerSample > bytesPerSample * 8)
        illFormed("sample bits exceeds size of sample");
    if (std::uint64_t(byteRate) != std::uint64_t(f.blockAlign) * f.rate)
        illFormed("inconsistent fmt chunk");
    if (f.bitsPerSample % 8 != 0)
        illFormed("bits per sample is not a multiple of 8");
    if (f.bitsPerSample == 0)
        illFormed("bits per sample is 0");

    switch (formatTag) {
    case 1:
        if (chunkLength != 16 && chunkLength != 18 && chunkLength != 40)
            illFormed("unexpected fmt chunk size");
        if (chunkLength > 16 && f.bitsPerSample != 8 && f.bitsPerSample != 16 && f.bitsPerSample != 24)
            illFormed("bits per sample is not 8 or 16");
        f.sampleFormat = SampleFormat::Int;
        break;
    case 3:
        if (chunkLength != 16 && chunkLength != 18)
            illFormed("unexpected fmt chunk size");
        if (chunkLength == 18) {
            consumed += 2;
            if (file.u16() != 0)
                illFormed("unexpected WAVEFORMATEX size");
        }
        if (f.bitsPerSample != 32)
            illFormed("bits per sample is not 32");
        f.sampleFormat = SampleFormat::Float;
        break;
    case 0xFFFE: {
        if (chunkLength != 40)
            illFormed("unexpected fmt chunk size");
        if (file.u16() != 22)
            illFormed("unexpected WAVEFORMATEXTENSIBLE size");
        file.u16(); // valid bits per sample
        file.u32(); // channel mask
        const auto subFormat = file.u16();
        std::array<std::uint8_t, 14> tail {};
        file.read(tail.data(), tail.size());
        consumed += 24;
        if (tail != SubFormatTail || (subFormat != 1 && subFormat != 3))
            throw Failure("The wave format of the file is not supported.");
        f.sampleFormat = subFormat == 1 ? SampleFormat::Int : SampleFormat::Float;
        break;
    }
    default:
        throw Failure("The wave format of the file is not supported.");
    }
    file.skip(std::uint64_t(chunkLength) - consumed + (chunkLength & 1));
    return f;
}

} // namespace

ReadWavTuple readWav(const std::string& filePath)
{
    WavFile file(filePath);
    if (file.remaining() < 4 || !is(file.tag(), "RIFF"))
        illFormed("no RIFF tag found");
    file.u32();
    if (!is(file.tag(), "WAVE"))
        illFormed("no WAVE tag found");

    std::optional<Format> format;
    for (;;) {
        const auto id = file.tag();
        const auto length = file.u32();
        if (is(id, "fmt ")) {
            format = readFormat(file, length);
            continue;
        }
        if (!is(id, "data")) {
            file.skip(std::uint64_t(length) + (length & 1));
            continue;
        }
        if (!format)
            illFormed("missing fmt chunk");
        if (length > file.remaining())
            illFormed("invalid data chunk length");
        if (length % format->blockAlign != 0)
            illFormed("data chunk length is not a multiple of sample size");
        if (format->sampleFormat == SampleFormat::Float)
            throw Failure("The sample format differs from the destination format.");
        if (format->bitsPerSample > 16)
            throw Failure("The sample has more bits than the destination type.");

        const std::size_t bytesPerSample = format->blockAlign / format->channels;
        const std::size_t count = length / bytesPerSample;
        ReadWavTuple result;
        result.rate = format->rate;
        result.samples.reserve(count);
        std::array<std::uint8_t, ReadBufferSize> buffer {};
        const std::size_t perRead = buffer.size() / bytesPerSample * bytesPerSample;
        std::size_t left = std::size_t(count) * bytesPerSample;
        while (left > 0) {
            const auto piece = std::min(left, perRead);
            file.read(buffer.data(), piece);
            for (std::size_t i = 0; i < piece; i += bytesPerSample) {
                if (bytesPerSample == 1) {
                    result.samples.push_back(static_cast<std::int16_t>(int(buffer[i]) - 128));
                } else {
                    result.samples.push_back(static_cast<std::int16_t>(buffer[i] | (buffer[i + 1] << 8)));
                }
            }
            left -= piece;
        }
        return result;
    }
}

std::vector<float> convertIntegerToFloatAudio(const std::vector<std::int16_t>& samples)
{
    std::vector<float> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = static_cast<float>(samples[i]) * (1.0f / 32768.0f);
    return out;
}

} // namespace OstrelFfi
