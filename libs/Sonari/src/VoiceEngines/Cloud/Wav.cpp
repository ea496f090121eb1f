/*
 * Writes mono 16-bit PCM WAV data in memory, little-endian throughout. The header is built from a
 * sample count alone, so it can also be sent ahead of samples that are converted later.
 */
#include "VoiceEngines/Cloud/Wav.h"

#include "Sonari/VoiceEngines/Errors.h"

#include <algorithm>

namespace Sonari::VoiceEngines::Cloud {

namespace {

void putLE(QByteArray& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

} // namespace

std::optional<QByteArray> wavHeader(std::uint64_t sampleCount, std::uint32_t sampleRate)
{
    if (sampleCount > maxWavSamples || sampleRate > maxWavSampleRate)
        return std::nullopt;
    // Neither this product nor `36 + dataBytes` can wrap after the check above: 2,147,483,629
    // samples give 4,294,967,258 bytes, and 36 more still fit 32 bits.
    const auto dataBytes = std::uint32_t(sampleCount * 2);
    QByteArray header;
    header.reserve(44);
    header += "RIFF";
    putLE(header, 36 + dataBytes, 4);
    header += "WAVEfmt ";
    putLE(header, 16, 4);
    putLE(header, 1, 2); // integer PCM
    putLE(header, 1, 2); // one channel
    putLE(header, sampleRate, 4);
    putLE(header, sampleRate * 2, 4);
    putLE(header, 2, 2); // bytes per frame
    putLE(header, 16, 2); // bits per sample
    header += "data";
    putLE(header, dataBytes, 4);
    return header;
}

std::int16_t pcm16(float sample)
{
    // NaN fails this comparison and so never reaches the conversion to an integer, which is
    // undefined for it.
    if (sample < 1.0f)
        return std::int16_t(std::max(sample, -1.0f) * 32767.0f);
    return 32767;
}

QByteArray createWAVData(const std::vector<float>& samples, std::uint32_t sampleRate)
{
    std::optional<QByteArray> file = wavHeader(samples.size(), sampleRate);
    if (!file)
        throw Errors::internalEngineError(QStringLiteral("The recording is too long to be sent as one WAV file."));
    file->reserve(44 + qsizetype(samples.size()) * 2);
    for (const float sample : samples) {
        // Unsigned, so the shift yields the plain high byte: -32767 becomes 0x8001 and is stored
        // as 01 80.
        const auto value = std::uint16_t(pcm16(sample));
        file->append(char(value & 0xff));
        file->append(char(value >> 8));
    }
    return *file;
}

} // namespace Sonari::VoiceEngines::Cloud
