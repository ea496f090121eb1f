#pragma once

#include "Core/Error.h"

#include <QString>

#include <optional>
#include <stop_token>
#include <vector>

namespace Sonari {

// Reads an audio file's first channel as 32-bit float samples. Nothing is
// mixed; by default nothing is resampled either (a 44.1 kHz file gives
// 44.1 kHz data). Only regular files are read.
class AVFileSampler {
public:
    // The file cannot be opened, holds no audio or cannot be decoded.
    class Error : public Core::Error {
    public:
        using Core::Error::Error;
    };

    explicit AVFileSampler(QString input)
        : input(std::move(input))
    {
    }

    QString input;

    // At the file's own rate. Throws `Error`, or `Core::CancelledError` once
    // `stop` is raised (checked between decoded packets).
    std::vector<float> readSamples(std::stop_token stop = {}) const;

    // Converted to `sampleRate` (samples per second) when the file's own
    // rate differs.
    std::vector<float> readSamples(int sampleRate, std::stop_token stop = {}) const;

    // The audio's length as the file's container tells it, without decoding;
    // nothing when the file cannot be read or does not say.
    std::optional<double> durationSeconds() const;

private:
    std::vector<float> read(int targetRate, std::stop_token stop) const;
};

} // namespace Sonari
