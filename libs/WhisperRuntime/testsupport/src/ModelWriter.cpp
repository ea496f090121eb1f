/*
 * Builds complete model files in memory, with random but repeatable weights. makeRandomModel
 * writes the header, mel filters and token list, then walks tensorLayout: each tensor is filled
 * from one random stream, offered to the caller's adjust hook, encoded and appended. GgmlWriter
 * only appends to its buffer, so the order of calls is the order of the file. A tensor's kind,
 * worked out from its name and dimensions, decides both the range of its random values and the
 * type it is stored in.
 */
#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace WhisperRuntimeTestSupport {

ModelShape ModelShape::tiny()
{
    // The values are matched to the fields by position, so these lists must follow the declaration
    // order of ModelShape: vocabulary, five audio and text pairs' worth of sizes with audio first,
    // then mel bins.
    return {51865, 1500, 384, 6, 4, 448, 384, 6, 4, 80};
}
ModelShape ModelShape::base()
{
    return {51865, 1500, 512, 8, 6, 448, 512, 8, 6, 80};
}
ModelShape ModelShape::small()
{
    return {51865, 1500, 768, 12, 12, 448, 768, 12, 12, 80};
}
ModelShape ModelShape::medium()
{
    return {51865, 1500, 1024, 16, 24, 448, 1024, 16, 24, 80};
}
ModelShape ModelShape::largeV2()
{
    return {51865, 1500, 1280, 20, 32, 448, 1280, 20, 32, 80};
}
ModelShape ModelShape::largeV3()
{
    // Differs from largeV2 by one more vocabulary entry and by 128 mel bins instead of 80.
    return {51866, 1500, 1280, 20, 32, 448, 1280, 20, 32, 128};
}
ModelShape ModelShape::largeV3Turbo()
{
    // Keeps the 32 encoder layers of largeV3 but has only 4 decoder layers.
    return {51866, 1500, 1280, 20, 32, 448, 1280, 20, 4, 128};
}
ModelShape ModelShape::testSized(int state, int heads, int encoderLayers, int decoderLayers)
{
    return {51865, 1500, state, heads, encoderLayers, 448, state, heads, decoderLayers, 80};
}

std::uint16_t toHalf(float value)
{
    // Round to nearest even through the exponent trick of the format.
    const std::uint32_t x = std::bit_cast<std::uint32_t>(value);
    // Moves the sign from bit 31 to bit 15; the rest works on the magnitude alone.
    const std::uint16_t sign = std::uint16_t((x >> 16) & 0x8000u);
    std::uint32_t magnitude = x & 0x7fffffffu;
    // Infinity stays infinity, and a NaN becomes a quiet NaN with its payload dropped.
    if (magnitude >= 0x7f800000u)
        return std::uint16_t(sign | 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u));
    // This is 65520, halfway between the largest half, 65504, and the next step, 65536. From here
    // on rounding gives infinity.
    if (magnitude >= 0x477ff000u)
        return std::uint16_t(sign | 0x7c00u);
    // Below 2^-14 a half is subnormal and counts steps of 2^-24, hence the scaling by 2^24. A
    // value that rounds up to 1024 steps yields 0x0400, which is already the smallest normal half.
    if (magnitude < 0x38800000u)
        return std::uint16_t(sign | std::uint16_t(std::nearbyint(std::bit_cast<float>(magnitude) * 16777216.0f)));
    // The sum wraps on purpose: it lowers the exponent bias by 112 and adds just under half a
    // unit, plus one if the last kept bit is odd, so ties go to even. For 1.0, 0x3f800000 becomes
    // 0x07800fff, and the shift gives 0x3c00.
    magnitude += 0xc8000fffu + ((magnitude >> 13) & 1u);
    return std::uint16_t(sign | (magnitude >> 13));
}

float fromHalf(std::uint16_t value)
{
    // A normal half is (1024 + mantissa) * 2^(exponent - 25): 0x3c00 has exponent 15 and mantissa
    // 0, so it gives 1024 * 2^-10 = 1. Exponent 0 has no implied 1024, which also covers zero.
    const int exponent = (value >> 10) & 0x1f;
    const int mantissa = value & 0x3ff;
    double magnitude;
    if (exponent == 0)
        magnitude = std::ldexp(double(mantissa), -24);
    else if (exponent == 31)
        magnitude = mantissa ? std::nan("") : INFINITY;
    else
        magnitude = std::ldexp(double(mantissa + 1024), exponent - 25);
    return float((value & 0x8000) ? -magnitude : magnitude);
}

namespace {

void putHalf(std::vector<std::uint8_t>& out, float value)
{
    const std::uint16_t h = toHalf(value);
    // Low byte first, whatever the byte order of the machine.
    out.push_back(std::uint8_t(h & 0xff));
    out.push_back(std::uint8_t(h >> 8));
}

// The value of largest magnitude, with its sign.
float signedMaximum(const float* x)
{
    // Starting from 0 makes an all-zero block return 0, which the caller has to handle. Of two
    // values with equal magnitude the earlier one wins.
    float best = 0;
    for (int j = 0; j < 32; ++j) {
        if (std::fabs(x[j]) > std::fabs(best))
            best = x[j];
    }
    return best;
}

// Appends one block of 32 values: the scale as a half, the minimum as well for the _1 types, the
// fifth bits for the Q5 types, then the codes. That makes 34 bytes for Q8_0, 18 for Q4_0, 22 for
// Q5_0, 20 for Q4_1 and 24 for Q5_1.
void quantiseBlock(WeightType type, const float* x, std::vector<std::uint8_t>& out)
{
    switch (type) {
    case WeightType::Q8_0: {
        float amax = 0;
        for (int j = 0; j < 32; ++j)
            amax = std::max(amax, std::fabs(x[j]));
        // The largest magnitude maps to 127 or -127. With a maximum of 2.54 the step is 0.02, and
        // 1.0 is stored as 50. An all-zero block has step 0, so the inverse is set to 0 rather
        // than divided out.
        const float d = amax / 127.0f;
        const float inverse = d != 0 ? 1.0f / d : 0.0f;
        putHalf(out, d);
        for (int j = 0; j < 32; ++j)
            out.push_back(std::uint8_t(std::int8_t(std::lround(x[j] * inverse))));
        return;
    }
    case WeightType::Q4_0:
    case WeightType::Q5_0: {
        const bool five = type == WeightType::Q5_0;
        const float levels = five ? 16.0f : 8.0f;
        const int top = five ? 31 : 15;
        // The negative divisor sends the extreme value to code 0, whichever its sign. In Q4_0 an
        // extreme of -4 gives step 0.5: -4 becomes 0, 1 becomes 10, and +4 would become 16 and is
        // clamped to 15. Zero sits at code 8, or 16 with five bits.
        const float d = signedMaximum(x) / -levels;
        const float inverse = d != 0 ? 1.0f / d : 0.0f;
        int q[32];
        for (int j = 0; j < 32; ++j)
            q[j] = std::min(top, int(x[j] * inverse + levels + 0.5f));
        // The codes come from the full-precision step, while the file holds it rounded to a half.
        putHalf(out, d);
        // Bit j of this word is the top bit of code j, and the word goes out low byte first. Code
        // 21, for instance, sets its bit here and leaves 5 for the nibbles below.
        if (five) {
            std::uint32_t high = 0;
            for (int j = 0; j < 32; ++j)
                high |= std::uint32_t((q[j] >> 4) & 1) << j;
            for (int k = 0; k < 4; ++k)
                out.push_back(std::uint8_t(high >> (8 * k)));
        }
        // Each byte pairs code j in the low nibble with code j + 16 in the high one, not two
        // neighbours.
        for (int j = 0; j < 16; ++j)
            out.push_back(std::uint8_t((q[j] & 0x0f) | ((q[j + 16] & 0x0f) << 4)));
        return;
    }
    case WeightType::Q4_1:
    case WeightType::Q5_1: {
        const bool five = type == WeightType::Q5_1;
        const int top = five ? 31 : 15;
        float low = x[0], high = x[0];
        for (int j = 1; j < 32; ++j) {
            low = std::min(low, x[j]);
            high = std::max(high, x[j]);
        }
        // The minimum maps to code 0 and the maximum to the top code. In Q4_1 a range of -1 to 2
        // gives step 0.2, and 0 is stored as 5. In a constant block the step is 0 and the stored
        // minimum carries the value.
        const float d = (high - low) / float(top);
        const float inverse = d != 0 ? 1.0f / d : 0.0f;
        int q[32];
        for (int j = 0; j < 32; ++j)
            q[j] = std::min(top, int((x[j] - low) * inverse + 0.5f));
        putHalf(out, d);
        putHalf(out, low);
        if (five) {
            std::uint32_t bits = 0;
            for (int j = 0; j < 32; ++j)
                bits |= std::uint32_t((q[j] >> 4) & 1) << j;
            for (int k = 0; k < 4; ++k)
                out.push_back(std::uint8_t(bits >> (8 * k)));
        }
        for (int j = 0; j < 16; ++j)
            out.push_back(std::uint8_t((q[j] & 0x0f) | ((q[j + 16] & 0x0f) << 4)));
        return;
    }
    // encodeValues deals with these two types itself and does not pass them on.
    case WeightType::F32:
    case WeightType::F16:
        break;
    }
}

// splitmix64: fast, and the same numbers on every platform.
class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed)
    {
    }
    std::uint64_t next()
    {
        // The state is a plain counter and only the copy in z is mixed, so a seed of 0 works as
        // well as others. Unsigned overflow wraps and is part of the method.
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    float symmetric() { return float(double(next() >> 11) * 0x1.0p-53 * 2.0 - 1.0); }

private:
    std::uint64_t m_state;
};

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

enum class Kind { Matrix, Convolution, Vector, NormWeight, Table };

// The order of the tests matters. The positional tables have two dimensions and would otherwise
// count as matrices, and the convolution biases, stored as {1, d}, must fall through to Vector.
// The token embedding does count as a matrix and so takes the chosen matrix type.
Kind kindOf(const std::string& name, const std::vector<std::int64_t>& ne)
{
    if (name == "encoder.positional_embedding" || name == "decoder.positional_embedding")
        return Kind::Table;
    if (name == "encoder.conv1.weight" || name == "encoder.conv2.weight")
        return Kind::Convolution;
    if (ne.size() >= 2 && !(name == "encoder.conv1.bias" || name == "encoder.conv2.bias"))
        return Kind::Matrix;
    // The first suffix also covers attn_ln, cross_attn_ln and mlp_ln; only the encoder's ln_post
    // needs a test of its own.
    if ((endsWith(name, "ln.weight") || endsWith(name, "ln_post.weight")))
        return Kind::NormWeight;
    return Kind::Vector;
}

} // namespace

std::vector<std::uint8_t> encodeValues(WeightType type, const float* values, std::int64_t count)
{
    std::vector<std::uint8_t> out;
    switch (type) {
    case WeightType::F32:
        out.resize(std::size_t(count) * 4);
        std::memcpy(out.data(), values, out.size());
        return out;
    case WeightType::F16:
        out.reserve(std::size_t(count) * 2);
        for (std::int64_t i = 0; i < count; ++i)
            putHalf(out, values[i]);
        return out;
    default:
        // Only the total is checked, and blocks are cut from the values in sequence without regard
        // to rows.
        if (count % 32 != 0)
            throw std::invalid_argument("quantised tensors need a multiple of 32 values");
        for (std::int64_t b = 0; b < count / 32; ++b)
            quantiseBlock(type, values + b * 32, out);
        return out;
    }
}

std::vector<float> melFilterBank(int bins)
{
    const int frequencies = 201;
    const double sampleRate = 16000.0;
    auto toMel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto toHz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
    const double top = toMel(sampleRate / 2);
    // Neighbouring filters share edges: filter b rises from edge b to its peak at edge b + 1 and
    // falls to edge b + 2, so two extra points are needed. They are evenly spaced in mel from 0 to
    // 8000 Hz.
    std::vector<double> edges(static_cast<std::size_t>(bins) + 2);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = toHz(top * double(i) / double(bins + 1));
    std::vector<float> filters(static_cast<std::size_t>(bins) * frequencies, 0.0f);
    for (int b = 0; b < bins; ++b) {
        const double left = edges[std::size_t(b)], centre = edges[std::size_t(b) + 1],
                     right = edges[std::size_t(b) + 2];
        // A triangle with this peak height has area 1 in Hz, so wide filters are lower than narrow
        // ones.
        const double norm = 2.0 / (right - left); // equal area
        for (int f = 0; f < frequencies; ++f) {
            // The bins lie 40 Hz apart, so a narrow filter can miss them all: with 128 filters the
            // first spans 0 to about 28 Hz and its row stays zero.
            const double hz = double(f) * sampleRate / 400.0;
            double weight = 0;
            if (hz > left && hz < centre)
                weight = (hz - left) / (centre - left);
            else if (hz >= centre && hz < right)
                weight = (right - hz) / (right - centre);
            filters[std::size_t(b) * frequencies + std::size_t(f)] = float(weight * norm);
        }
    }
    return filters;
}

std::vector<std::string> makeVocabulary(const std::vector<std::string>& words, int count)
{
    std::vector<std::string> tokens;
    tokens.reserve(std::size_t(std::max<int>(count, 256 + int(words.size()))));
    for (int b = 0; b < 256; ++b)
        tokens.emplace_back(1, char(b));
    for (const auto& word : words)
        tokens.push_back(word);
    // The index is spelt in base 26, lowest digit first, so no two fillers are equal: 263 gives "
    // ~dk". If the bytes and words already reach count, nothing is added and the list may be
    // longer than count.
    for (int i = int(tokens.size()); i < count; ++i) {
        std::string filler = " ~";
        for (int n = i; n > 0; n /= 26)
            filler += char('a' + n % 26);
        tokens.push_back(filler);
    }
    return tokens;
}

void GgmlWriter::int32(std::int32_t value)
{
    // Goes out in the byte order of the machine.
    bytes(&value, sizeof value);
}

void GgmlWriter::bytes(const void* data, std::size_t size)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    m_data.insert(m_data.end(), p, p + size);
}

void GgmlWriter::header(const ModelShape& shape, std::int32_t fileType)
{
    int32(0x67676d6c);
    // The shape fields go out in declaration order with the file type last; they carry no labels,
    // so only their position identifies them.
    for (int value : {shape.vocabularySize, shape.audioContext, shape.audioState, shape.audioHeads, shape.audioLayers,
             shape.textContext, shape.textState, shape.textHeads, shape.textLayers, shape.melBins, fileType})
        int32(value);
}

void GgmlWriter::melFilters(int bins, int frequencies, const std::vector<float>& values)
{
    int32(bins);
    int32(frequencies);
    // No length is written, so values must hold exactly bins * frequencies entries.
    bytes(values.data(), values.size() * sizeof(float));
}

void GgmlWriter::vocabulary(const std::vector<std::string>& tokens)
{
    int32(std::int32_t(tokens.size()));
    for (const auto& token : tokens) {
        // The length prefix lets a token contain any byte, including the zero byte that
        // makeVocabulary puts at id 0.
        int32(std::int32_t(token.size()));
        bytes(token.data(), token.size());
    }
}

void GgmlWriter::tensor(const std::string& name, WeightType type, const std::vector<std::int64_t>& ne,
    const std::vector<std::uint8_t>& data)
{
    // The size of the data is not recorded; it follows from the type and dimensions, so data has
    // to be what encodeValues returns for them.
    int32(std::int32_t(ne.size()));
    int32(std::int32_t(name.size()));
    int32(std::int32_t(type));
    for (auto n : ne)
        int32(std::int32_t(n));
    bytes(name.data(), name.size());
    bytes(data.data(), data.size());
}

void GgmlWriter::save(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(m_data.data()), std::streamsize(m_data.size()));
    // A file that could not be opened is caught here too, because writing to it leaves the stream
    // in a failed state.
    if (!out.good())
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::pair<std::string, std::vector<std::int64_t>>> tensorLayout(const ModelShape& s)
{
    std::vector<std::pair<std::string, std::vector<std::int64_t>>> layout;
    // One width serves both halves of the model. textState is not read here, so a shape needs it
    // equal to audioState, as in the presets.
    const std::int64_t d = s.audioState;
    auto add = [&](const std::string& name, std::vector<std::int64_t> ne) { layout.emplace_back(name, std::move(ne)); };
    auto attention = [&](const std::string& p) {
        add(p + ".query.weight", {d, d});
        add(p + ".query.bias", {d});
        // The key projection has a weight but no bias, unlike the other three.
        add(p + ".key.weight", {d, d});
        add(p + ".value.weight", {d, d});
        add(p + ".value.bias", {d});
        add(p + ".out.weight", {d, d});
        add(p + ".out.bias", {d});
    };
    auto mlp = [&](const std::string& p) {
        add(p + ".mlp_ln.weight", {d});
        add(p + ".mlp_ln.bias", {d});
        // Inputs come first: {d, 4 * d} takes d values to 4 * d. makeRandomModel relies on this
        // when it reads the fan-in from ne[0].
        add(p + ".mlp.0.weight", {d, 4 * d});
        add(p + ".mlp.0.bias", {4 * d});
        add(p + ".mlp.2.weight", {4 * d, d});
        add(p + ".mlp.2.bias", {d});
    };
    add("encoder.positional_embedding", {d, s.audioContext});
    add("encoder.conv1.weight", {3, s.melBins, d});
    add("encoder.conv1.bias", {1, d});
    add("encoder.conv2.weight", {3, d, d});
    add("encoder.conv2.bias", {1, d});
    for (int i = 0; i < s.audioLayers; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        add(p + ".attn_ln.weight", {d});
        add(p + ".attn_ln.bias", {d});
        attention(p + ".attn");
        mlp(p);
    }
    add("encoder.ln_post.weight", {d});
    add("encoder.ln_post.bias", {d});
    add("decoder.positional_embedding", {d, s.textContext});
    add("decoder.token_embedding.weight", {d, s.vocabularySize});
    for (int i = 0; i < s.textLayers; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        add(p + ".attn_ln.weight", {d});
        add(p + ".attn_ln.bias", {d});
        attention(p + ".attn");
        add(p + ".cross_attn_ln.weight", {d});
        add(p + ".cross_attn_ln.bias", {d});
        attention(p + ".cross_attn");
        mlp(p);
    }
    add("decoder.ln.weight", {d});
    add("decoder.ln.bias", {d});
    return layout;
}

std::vector<std::uint8_t> makeRandomModel(const RandomModelOptions& options)
{
    const ModelShape& s = options.shape;
    const bool quantised = options.matrixType != WeightType::F32 && options.matrixType != WeightType::F16;
    GgmlWriter writer;
    // Q5_0, for example, is written as 2006, while F16 stays 1.
    writer.header(s, std::int32_t(options.matrixType) + (quantised ? 2000 : 0));
    writer.melFilters(s.melBins, 201, melFilterBank(s.melBins));
    writer.vocabulary(options.vocabulary.empty() ? makeVocabulary({}, 50257) : options.vocabulary);

    Random random(options.seed);
    std::vector<float> values;
    // All tensors draw from one stream, so adding, removing or reordering an entry in the layout
    // changes the weights of those after it for the same seed.
    for (const auto& [name, ne] : tensorLayout(s)) {
        std::int64_t count = 1;
        for (auto n : ne)
            count *= n;
        values.resize(std::size_t(count));
        const Kind kind = kindOf(name, ne);
        // Uniform values with variance 1/fan-in keep activations of a
        // random network in a sensible range.
        float amplitude = 0.02f;
        if (kind == Kind::Matrix || kind == Kind::Convolution) {
            // A convolution output sums over kernel width times input channels, for example 3 * 80
            // = 240. A uniform range of ±a has variance a²/3, hence the 3 in the amplitude.
            const std::int64_t fanIn = kind == Kind::Convolution ? ne[0] * ne[1] : ne[0];
            amplitude = float(std::sqrt(3.0 / double(fanIn)));
        } else if (kind == Kind::Table) {
            amplitude = 0.5f;
        }
        for (auto& v : values)
            v = random.symmetric() * amplitude;
        // The 0.02 range is widened to 0.1 and centred on 1, so the scales lie around 0.9 to 1.1.
        if (kind == Kind::NormWeight) {
            for (auto& v : values)
                v = 1.0f + v * 5.0f;
        }
        // Runs before encoding, so the hook sees plain floats whatever the stored type. It must
        // not shrink values, since count entries are read afterwards.
        if (options.adjust)
            options.adjust(name, ne, values);

        // Biases, norms and positional tables stay F32. Convolution rows hold 3 values and cannot
        // fill blocks of 32, so a quantised model stores them as F16.
        WeightType type = WeightType::F32;
        if (kind == Kind::Matrix)
            type = options.matrixType;
        else if (kind == Kind::Convolution)
            type = quantised ? WeightType::F16 : options.matrixType;
        writer.tensor(name, type, ne, encodeValues(type, values.data(), count));
    }
    // data() returns a reference to a member, so without the move the whole buffer would be
    // copied.
    return std::move(writer.data());
}

void writeRandomModel(const std::string& path, const RandomModelOptions& options)
{
    GgmlWriter writer;
    writer.data() = makeRandomModel(options);
    writer.save(path);
}

} // namespace WhisperRuntimeTestSupport
