#include "TokenTimes.h"

#include <algorithm>
#include <cmath>

namespace WhisperRuntime::Detail {

namespace {

constexpr int samplesPerMs = 16;
constexpr int msPerFrame = 10;

} // namespace

std::vector<float> signalEnergy(const float* samples, std::int64_t count)
{
    const std::int64_t points = count / samplesPerMs + 1;
    std::vector<float> energy(std::size_t(points), 0.0f);
    // Mean magnitude over 5 ms around each millisecond, as a sliding sum.
    constexpr int half = 40;
    double sum = 0;
    std::int64_t from = 0, to = 0; // the samples in the sum
    for (std::int64_t k = 0; k < points; ++k) {
        const std::int64_t centre = k * samplesPerMs;
        const std::int64_t newFrom = std::max<std::int64_t>(0, centre - half);
        const std::int64_t newTo = std::min<std::int64_t>(count, centre + half);
        for (; to < newTo; ++to)
            sum += std::fabs(samples[to]);
        for (; from < newFrom; ++from)
            sum -= std::fabs(samples[from]);
        energy[std::size_t(k)] = to > from ? float(std::max(0.0, sum) / double(to - from)) : 0.0f;
    }
    return energy;
}

float spokenWeight(const std::string& text)
{
    float weight = 0;
    for (unsigned char c : text) {
        if ((c & 0xc0) == 0x80)
            continue; // continuation byte of a character already counted
        if (c == ' ')
            continue;
        if (c == ',')
            weight += 2.0f; // a short pause
        else if (c == '.' || c == '!' || c == '?')
            weight += 3.0f; // a longer one
        else if (c >= '0' && c <= '9')
            weight += 3.0f; // digits are read as whole words
        else if (c >= 0xe0)
            weight += 2.0f; // syllabic scripts: a character is a syllable
        else
            weight += 1.0f;
    }
    return std::max(weight, 0.1f);
}

void assignTokenTimes(Segment& segment, const Vocabulary& vocabulary, int seek, float probabilityThreshold,
    float probabilitySumThreshold, const std::vector<float>& energy)
{
    auto& tokens = segment.tokens;
    const std::int64_t start = segment.t0;
    const std::int64_t end = segment.t1;
    const TokenId begin = vocabulary.timestampBegin;

    std::vector<std::size_t> text;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].id < vocabulary.endOfText)
            text.push_back(i);
    }
    const std::size_t m = text.size();

    // Start of every text token, known where anchored.
    std::vector<double> starts(m + 1, -1.0);
    if (m > 0) {
        starts[0] = double(start);
        starts[m] = double(end);
        double lastAnchor = double(start);
        for (std::size_t k = 1; k < m; ++k) {
            const TokenData& token = tokens[text[k]];
            if (token.timestampProbability <= probabilityThreshold
                || token.timestampProbabilitySum <= probabilitySumThreshold)
                continue;
            const double t = double(seek) + 2.0 * double(token.timestampId - begin);
            if (t > lastAnchor && t < double(end)) {
                starts[k] = t;
                lastAnchor = t;
            }
        }
        // Between anchors, time is shared by how long each text takes to say.
        std::size_t from = 0;
        while (from < m) {
            std::size_t to = from + 1;
            while (starts[to] < 0)
                ++to;
            double total = 0;
            for (std::size_t k = from; k < to; ++k)
                total += spokenWeight(vocabulary.text(tokens[text[k]].id));
            double acc = 0;
            for (std::size_t k = from + 1; k < to; ++k) {
                acc += spokenWeight(vocabulary.text(tokens[text[k - 1]].id));
                starts[k] = starts[from] + (starts[to] - starts[from]) * acc / total;
            }
            from = to;
        }
    }

    std::vector<std::int64_t> t0(m), t1(m);
    for (std::size_t k = 0; k < m; ++k) {
        t0[k] = std::llround(starts[k]);
        t1[k] = std::llround(starts[k + 1]);
    }

    // Move each boundary to the nearest edge of voiced sound, without
    // crossing the neighbouring tokens.
    if (!energy.empty()) {
        const std::int64_t last = std::int64_t(energy.size()) - 1;
        const auto at = [&](std::int64_t ms) { return energy[std::size_t(std::clamp<std::int64_t>(ms, 0, last))]; };
        constexpr std::int64_t margin = 125; // ms
        for (std::size_t k = 0; k < m; ++k) {
            std::int64_t s0 = std::min(t0[k] * msPerFrame, last);
            std::int64_t s1 = std::min(t1[k] * msPerFrame, last);
            if (s1 <= s0)
                continue;
            const std::int64_t lower = k > 0 ? t1[k - 1] * msPerFrame : start * msPerFrame;
            const std::int64_t upper = std::min(k + 1 < m ? t0[k + 1] * msPerFrame : end * msPerFrame, last);
            double sum = 0;
            const std::int64_t from = std::max<std::int64_t>(0, s0 - margin), to = std::min(last, s1 + margin);
            for (std::int64_t i = from; i <= to; ++i)
                sum += at(i);
            const float threshold = float(0.5 * sum / double(to - from + 1));
            if (at(s0) > threshold) {
                while (s0 > lower && at(s0 - 1) > threshold)
                    --s0;
            } else {
                while (s0 < s1 && at(s0) < threshold)
                    ++s0;
            }
            if (at(s1) > threshold) {
                while (s1 < upper && at(s1 + 1) > threshold)
                    ++s1;
            } else {
                while (s1 > s0 && at(s1) < threshold)
                    --s1;
            }
            // A token squeezed to nothing was placed over silence: keep the
            // estimate from the text rather than lose the token.
            if (s1 - s0 < msPerFrame)
                continue;
            t0[k] = s0 / msPerFrame;
            t1[k] = (s1 + msPerFrame - 1) / msPerFrame;
        }
    }

    // Keep the order and the bounds of the segment.
    std::int64_t floor = start;
    for (std::size_t k = 0; k < m; ++k) {
        t0[k] = std::clamp(t0[k], floor, end);
        t1[k] = std::clamp(t1[k], t0[k], end);
        floor = t1[k];
    }

    std::size_t k = 0;
    std::int64_t previous = start;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        TokenData& token = tokens[i];
        if (k < m && text[k] == i) {
            token.t0 = t0[k];
            token.t1 = t1[k];
            previous = t1[k];
            ++k;
        } else if (token.id >= begin) {
            const std::int64_t t
                = std::clamp<std::int64_t>(std::int64_t(seek) + 2 * std::int64_t(token.id - begin), previous, end);
            token.t0 = token.t1 = t;
        } else {
            token.t0 = token.t1 = previous;
        }
    }
}

std::vector<Segment> wrapSegment(const Segment& segment, const Vocabulary& vocabulary, int maxLength, bool splitOnWord)
{
    std::vector<Segment> pieces;
    Segment current;
    current.noSpeechProbability = segment.noSpeechProbability;
    bool hasText = false;
    const auto close = [&] {
        if (hasText) {
            current.t0 = -1;
            for (const TokenData& token : current.tokens) {
                if (token.id < vocabulary.endOfText) {
                    if (current.t0 < 0)
                        current.t0 = token.t0;
                    current.t1 = token.t1;
                }
            }
            pieces.push_back(std::move(current));
        } else if (!pieces.empty()) {
            // Trailing special tokens belong to the last piece.
            auto& tail = pieces.back().tokens;
            tail.insert(tail.end(), current.tokens.begin(), current.tokens.end());
        }
        current = Segment{};
        current.noSpeechProbability = segment.noSpeechProbability;
        hasText = false;
    };
    for (const TokenData& token : segment.tokens) {
        if (token.id >= vocabulary.endOfText) {
            current.tokens.push_back(token);
            continue;
        }
        const std::string& text = vocabulary.text(token.id);
        const bool startsWord = !text.empty() && text.front() == ' ';
        if (hasText && current.text.size() + text.size() > std::size_t(maxLength) && (!splitOnWord || startsWord))
            close();
        current.text += text;
        current.tokens.push_back(token);
        hasText = true;
    }
    close();
    return pieces;
}

} // namespace WhisperRuntime::Detail
