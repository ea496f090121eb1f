#pragma once

#include <QString>

#include <stop_token>
#include <vector>

// Reads a converted chunk file into 32-bit float samples at the file's own
// rate, after checking that it has exactly one channel. Throws
// `Transcriber::ChunkErrors::fileRead` when the file cannot be opened,
// `invalidFileFormat` when it is not mono, `Transcriber::Errors::fileRead`
// when its audio cannot be decoded, and `Core::CancelledError` once `stop` is
// raised. A plain value: reads may run at once on any threads.
class AVFileSampler {
public:
    explicit AVFileSampler(QString input)
        : input(std::move(input))
    {
    }

    QString input;

    std::vector<float> readSamples(std::stop_token stop = {}) const;

    // True for exactly one channel; logs the mismatch otherwise.
    static bool validate(int channels);
};
