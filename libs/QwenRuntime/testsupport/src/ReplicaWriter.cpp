#include "QwenRuntimeTestSupport/ReplicaWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

namespace QwenRuntimeTestSupport {

namespace {

class Random {
public:
    explicit Random(std::uint64_t seed)
        : m_state(seed * 0x9e3779b97f4a7c15ull + 1)
    {
    }
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [-1, 1).
    float uniform() { return float(double(next() >> 11) / double(1ull << 53) * 2.0 - 1.0); }
    int below(int n) { return int(next() % std::uint64_t(n)); }

private:
    std::uint64_t m_state;
};

std::uint16_t toBf16(float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return std::uint16_t(bits >> 16);
}

struct Tensor {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::vector<unsigned char> bytes;
};

void putBf16(Tensor& t, const std::vector<float>& values)
{
    t.dtype = "BF16";
    t.bytes.resize(values.size() * 2);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::uint16_t v = toBf16(values[i]);
        std::memcpy(t.bytes.data() + 2 * i, &v, 2);
    }
}

void writeSafetensors(const std::filesystem::path& path, const std::map<std::string, Tensor>& tensors)
{
    std::string header = "{";
    std::size_t offset = 0;
    bool first = true;
    for (const auto& [name, t] : tensors) {
        header += first ? "" : ",";
        first = false;
        header += "\"" + name + "\":{\"dtype\":\"" + t.dtype + "\",\"shape\":[";
        for (std::size_t i = 0; i < t.shape.size(); ++i)
            header += (i ? "," : "") + std::to_string(t.shape[i]);
        header += "],\"data_offsets\":[" + std::to_string(offset) + "," + std::to_string(offset + t.bytes.size()) + "]}";
        offset += t.bytes.size();
    }
    header += "}";
    while (header.size() % 8 != 0)
        header += ' ';
    std::ofstream out(path, std::ios::binary);
    const std::uint64_t length = header.size();
    out.write(reinterpret_cast<const char*>(&length), 8);
    out.write(header.data(), std::streamsize(header.size()));
    for (const auto& [name, t] : tensors)
        out.write(reinterpret_cast<const char*>(t.bytes.data()), std::streamsize(t.bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

class Builder {
public:
    Builder(Layout layout, std::uint64_t seed)
        : m_layout(layout)
        , m_random(seed)
    {
    }

    std::string name(const std::string& n) const { return m_layout == Layout::Original ? "thinker." + n : n; }

    // A bfloat16 tensor of uniform values of the given spread around `centre`.
    void plain(const std::string& n, std::vector<std::int64_t> shape, float spread, float centre = 0.0f)
    {
        std::int64_t count = 1;
        for (auto d : shape)
            count *= d;
        std::vector<float> v(static_cast<std::size_t>(count));
        for (float& x : v)
            x = centre + spread * m_random.uniform();
        Tensor& t = m_tensors[name(n)];
        t.shape = std::move(shape);
        putBf16(t, v);
    }

    // A 3x3 convolution, in the layout's order of dimensions.
    void convolution(const std::string& n, int outputs, int inputs)
    {
        const float spread = 1.0f / std::sqrt(float(inputs * 9));
        std::vector<float> v(std::size_t(outputs) * inputs * 9);
        for (float& x : v)
            x = spread * m_random.uniform();
        Tensor& t = m_tensors[name(n + ".weight")];
        if (m_layout == Layout::Original) {
            t.shape = {outputs, inputs, 3, 3};
            putBf16(t, v);
        } else {
            std::vector<float> moved(v.size());
            for (int o = 0; o < outputs; ++o)
                for (int i = 0; i < inputs; ++i)
                    for (int k = 0; k < 9; ++k)
                        moved[(std::size_t(o) * 9 + std::size_t(k)) * inputs + std::size_t(i)]
                            = v[(std::size_t(o) * inputs + std::size_t(i)) * 9 + std::size_t(k)];
            t.shape = {outputs, 3, 3, inputs};
            putBf16(t, moved);
        }
        plain(n + ".bias", {outputs}, 0.05f);
    }

    // A matrix on the 4-bit grid: per group of 64 a power-of-two scale and a
    // bias of a whole number of scales, so that every value is exact in
    // bfloat16 too.
    // `fixedRows` pairs a row with the one value all its entries take, at
    // twice the scale of the others.
    void gridMatrix(const std::string& n, int rows, int columns, int shrink = 0,
        const std::vector<std::pair<int, std::uint8_t>>& fixedRows = {})
    {
        constexpr int group = 64;
        const int groups = columns / group;
        const int baseExponent = int(std::lround(std::log2(std::sqrt(double(columns))))) - 1 + shrink;
        std::vector<std::uint8_t> q(std::size_t(rows) * columns);
        std::vector<float> scales(std::size_t(rows) * groups), biases(scales.size());
        for (std::size_t g = 0; g < scales.size(); ++g) {
            scales[g] = std::ldexp(1.0f, -(baseExponent + m_random.below(2)));
            biases[g] = -float(8 + m_random.below(3) - 1) * scales[g];
        }
        for (auto& v : q)
            v = std::uint8_t(m_random.below(16));
        for (const auto& [row, value] : fixedRows) {
            std::fill(q.begin() + std::ptrdiff_t(row) * columns, q.begin() + std::ptrdiff_t(row + 1) * columns, value);
            for (int g = 0; g < groups; ++g) {
                scales[std::size_t(row) * groups + std::size_t(g)] *= 1.5f;
                biases[std::size_t(row) * groups + std::size_t(g)] *= 1.5f;
            }
        }
        if (m_layout == Layout::Original) {
            std::vector<float> values(q.size());
            for (std::size_t i = 0; i < q.size(); ++i) {
                const std::size_t g = i / std::size_t(columns) * groups + (i % std::size_t(columns)) / group;
                values[i] = scales[g] * float(q[i]) + biases[g];
            }
            Tensor& t = m_tensors[name(n + ".weight")];
            t.shape = {rows, columns};
            putBf16(t, values);
            return;
        }
        Tensor& w = m_tensors[name(n + ".weight")];
        w.dtype = "U32";
        w.shape = {rows, columns / 8};
        w.bytes.assign(q.size() / 2, 0);
        for (std::size_t i = 0; i < q.size(); ++i) {
            const std::size_t word = i / 8;
            std::uint32_t packed;
            std::memcpy(&packed, w.bytes.data() + 4 * word, 4);
            packed |= std::uint32_t(q[i]) << (4 * (i % 8));
            std::memcpy(w.bytes.data() + 4 * word, &packed, 4);
        }
        Tensor& s = m_tensors[name(n + ".scales")];
        s.shape = {rows, groups};
        putBf16(s, scales);
        Tensor& b = m_tensors[name(n + ".biases")];
        b.shape = {rows, groups};
        putBf16(b, biases);
    }

    void linear(const std::string& n, int rows, int columns, bool bias)
    {
        plain(n + ".weight", {rows, columns}, 1.7f / std::sqrt(float(columns)));
        if (bias)
            plain(n + ".bias", {rows}, 0.05f);
    }

    std::map<std::string, Tensor>& tensors() { return m_tensors; }

private:
    Layout m_layout;
    Random m_random;
    std::map<std::string, Tensor> m_tensors;
};

std::string audioConfig(const ReplicaShape& s)
{
    return "{\"num_mel_bins\":128,\"encoder_layers\":" + std::to_string(s.encoderLayers)
        + ",\"encoder_attention_heads\":" + std::to_string(s.encoderHeads) + ",\"encoder_ffn_dim\":"
        + std::to_string(s.encoderFeedForward) + ",\"d_model\":" + std::to_string(s.encoderWidth)
        + ",\"output_dim\":" + std::to_string(s.decoderWidth) + ",\"downsample_hidden_size\":"
        + std::to_string(s.convChannels)
        + ",\"n_window\":50,\"n_window_infer\":800,\"max_source_positions\":1500,\"scale_embedding\":false}";
}

std::string textConfig(const ReplicaShape& s)
{
    return "{\"model_type\":\"qwen3\",\"vocab_size\":" + std::to_string(s.vocabulary)
        + ",\"hidden_size\":" + std::to_string(s.decoderWidth) + ",\"intermediate_size\":"
        + std::to_string(s.decoderFeedForward) + ",\"num_hidden_layers\":" + std::to_string(s.decoderLayers)
        + ",\"num_attention_heads\":" + std::to_string(s.decoderHeads) + ",\"num_key_value_heads\":"
        + std::to_string(s.decoderKeyValueHeads) + ",\"head_dim\":" + std::to_string(s.headWidth)
        + ",\"rms_norm_eps\":1e-06,\"rope_theta\":1000000,\"tie_word_embeddings\":true}";
}

void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

// The byte-level alphabet's text of a byte.
std::string byteText(int b)
{
    static const std::vector<std::string> table = [] {
        std::vector<std::string> t(256);
        int next = 256;
        for (int i = 0; i < 256; ++i) {
            const bool printable = (i >= '!' && i <= '~') || (i >= 0xa1 && i <= 0xac) || (i >= 0xae && i <= 0xff);
            const int c = printable ? i : next++;
            std::string s;
            if (c < 0x80) {
                s += char(c);
            } else {
                s += char(0xc0 | (c >> 6));
                s += char(0x80 | (c & 0x3f));
            }
            t[std::size_t(i)] = s;
        }
        return t;
    }();
    return table[std::size_t(b)];
}

std::string jsonString(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void writeTokenizer(const std::filesystem::path& folder)
{
    // Merges spelling the language header, then filler up to the special
    // tokens, with the chat template's words at their ids.
    const std::vector<std::pair<std::string, std::string>> merges = {{"l", "a"}, {"n", "g"}, {"la", "ng"},
        {"u", "a"}, {"g", "e"}, {"ua", "ge"}, {"lang", "uage"}, {"Ġ", "E"}, {"ĠE", "ng"}, {"l", "i"}, {"s", "h"},
        {"li", "sh"}, {"ĠEng", "lish"}};
    std::vector<std::string> vocab(151643);
    for (int b = 0; b < 256; ++b)
        vocab[std::size_t(b)] = byteText(b);
    int id = 256;
    std::string mergesText = "#version: 0.2\n";
    for (const auto& [a, b] : merges) {
        vocab[std::size_t(id++)] = a + b;
        mergesText += a + " " + b + "\n";
    }
    vocab[8948] = "system";
    vocab[872] = "user";
    vocab[77091] = "assistant";
    for (std::size_t i = 0; i < vocab.size(); ++i)
        if (vocab[i].empty())
            vocab[i] = "q" + std::to_string(i);
    std::string json = "{";
    for (std::size_t i = 0; i < vocab.size(); ++i)
        json += (i ? "," : "") + jsonString(vocab[i]) + ":" + std::to_string(i);
    json += "}";
    writeText(folder / "vocab.json", json);
    writeText(folder / "merges.txt", mergesText);
    const std::vector<std::pair<int, std::string>> special = {{151643, "<|endoftext|>"}, {151644, "<|im_start|>"},
        {151645, "<|im_end|>"}, {151669, "<|audio_start|>"}, {151670, "<|audio_end|>"}, {151676, "<|audio_pad|>"},
        {151704, "<asr_text>"}};
    std::string config = "{\"added_tokens_decoder\":{";
    for (std::size_t i = 0; i < special.size(); ++i)
        config += (i ? "," : "") + jsonString(std::to_string(special[i].first)) + ":{\"content\":"
            + jsonString(special[i].second) + ",\"special\":true}";
    config += "}}";
    writeText(folder / "tokenizer_config.json", config);
}

} // namespace

ReplicaShape realShape06B()
{
    ReplicaShape s;
    s.encoderWidth = 896;
    s.encoderLayers = 18;
    s.encoderHeads = 14;
    s.encoderFeedForward = 3584;
    s.decoderWidth = 1024;
    s.decoderLayers = 28;
    s.decoderHeads = 16;
    s.decoderKeyValueHeads = 8;
    s.headWidth = 128;
    s.decoderFeedForward = 3072;
    return s;
}

void writeReplica(const std::filesystem::path& folder, Layout layout, const ReplicaShape& s, std::uint64_t seed)
{
    std::filesystem::create_directories(folder);
    Builder b(layout, seed);
    const std::string a = "audio_tower.";
    const int ch = s.convChannels;
    const int bins3 = 16;
    b.convolution(a + "conv2d1", ch, 1);
    b.convolution(a + "conv2d2", ch, ch);
    b.convolution(a + "conv2d3", ch, ch);
    b.linear(a + "conv_out", s.encoderWidth, ch * bins3, false);
    const int d = s.encoderWidth;
    for (int i = 0; i < s.encoderLayers; ++i) {
        const std::string l = a + "layers." + std::to_string(i) + ".";
        for (const char* p : {"q_proj", "k_proj", "v_proj", "out_proj"})
            b.linear(l + "self_attn." + p, d, d, true);
        b.plain(l + "self_attn_layer_norm.weight", {d}, 0.1f, 1.0f);
        b.plain(l + "self_attn_layer_norm.bias", {d}, 0.05f);
        b.linear(l + "fc1", s.encoderFeedForward, d, true);
        b.linear(l + "fc2", d, s.encoderFeedForward, true);
        b.plain(l + "final_layer_norm.weight", {d}, 0.1f, 1.0f);
        b.plain(l + "final_layer_norm.bias", {d}, 0.05f);
    }
    b.plain(a + "ln_post.weight", {d}, 0.1f, 1.0f);
    b.plain(a + "ln_post.bias", {d}, 0.05f);
    b.linear(a + "proj1", d, d, true);
    b.linear(a + "proj2", s.decoderWidth, d, true);

    const int w = s.decoderWidth, hw = s.headWidth;
    // Small embeddings, so that the layers' outputs rather than the last
    // token's own embedding lead the tied head: a random model then writes
    // varied tokens instead of repeating one. The two closing tokens' rows
    // are large and of one sign each, so that one of them wins whenever the
    // final state leans far enough to one side: a run ends after some
    // tokens, as a real model's does.
    b.gridMatrix("model.embed_tokens", s.vocabulary, w, 3,
        s.closingTokensStand ? std::vector<std::pair<int, std::uint8_t>>{{151643, 0}, {151645, 15}}
                             : std::vector<std::pair<int, std::uint8_t>>{});
    for (int i = 0; i < s.decoderLayers; ++i) {
        const std::string l = "model.layers." + std::to_string(i) + ".";
        b.plain(l + "input_layernorm.weight", {w}, 0.1f, 1.0f);
        b.plain(l + "post_attention_layernorm.weight", {w}, 0.1f, 1.0f);
        // Strong query and key norms make the attention peak on a few
        // positions, which move with the rotary angles of each new token.
        b.plain(l + "self_attn.q_norm.weight", {hw}, 0.5f, 3.0f);
        b.plain(l + "self_attn.k_norm.weight", {hw}, 0.5f, 3.0f);
        b.gridMatrix(l + "self_attn.q_proj", s.decoderHeads * hw, w);
        b.gridMatrix(l + "self_attn.k_proj", s.decoderKeyValueHeads * hw, w);
        b.gridMatrix(l + "self_attn.v_proj", s.decoderKeyValueHeads * hw, w);
        b.gridMatrix(l + "self_attn.o_proj", w, s.decoderHeads * hw);
        b.gridMatrix(l + "mlp.gate_proj", s.decoderFeedForward, w);
        b.gridMatrix(l + "mlp.up_proj", s.decoderFeedForward, w);
        b.gridMatrix(l + "mlp.down_proj", w, s.decoderFeedForward);
    }
    b.plain("model.norm.weight", {w}, 0.1f, 1.0f);
    writeSafetensors(folder / "model.safetensors", b.tensors());

    const std::string configs = "\"audio_config\":" + audioConfig(s) + ",\"text_config\":" + textConfig(s);
    if (layout == Layout::Original)
        writeText(folder / "config.json",
            "{\"model_type\":\"qwen3_asr\",\"thinker_config\":{" + configs + ",\"audio_token_id\":151676}}");
    else
        writeText(folder / "config.json",
            "{\"model_type\":\"qwen3_asr\"," + configs + ",\"quantization\":{\"group_size\":64,\"bits\":4}}");
    writeTokenizer(folder);
}

std::vector<float> replicaSamples(double seconds)
{
    const std::size_t count = std::size_t(seconds * 16000);
    std::vector<float> out(count);
    Random noise(7);
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = double(i) / 16000.0;
        const double sweep = 200.0 + 1800.0 * (0.5 + 0.5 * std::sin(2 * M_PI * 0.3 * t));
        phase += 2 * M_PI * sweep / 16000.0;
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 1.7 * t);
        double v = 0.3 * envelope * std::sin(phase) + 0.1 * std::sin(2 * M_PI * 440.0 * t)
            + 0.05 * std::sin(2 * M_PI * 3100.0 * t) + 0.02 * noise.uniform();
        const long q = std::lround(std::clamp(v, -1.0, 1.0) * 32767.0);
        out[i] = float(q) / 32768.0f;
    }
    return out;
}

void writeWav(const std::filesystem::path& path, const std::vector<float>& samples)
{
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = std::uint32_t(samples.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    for (float s : samples)
        u16(std::uint16_t(std::int16_t(std::lround(s * 32768.0f))));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace QwenRuntimeTestSupport
