#include "QwenRuntime/QwenRuntime.h"

#include "Network.h"
#include "SafeTensors.h"
#include "Tokenizer.h"

#include "Mel.h"
#include "Model.h"
#include "ThreadPool.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <thread>

namespace QwenRuntime {

namespace {

using namespace Detail;
using WhisperRuntime::Detail::fftBins;

// Token ids of the chat template the models were trained with.
constexpr std::int32_t imStart = 151644;
constexpr std::int32_t imEnd = 151645;
constexpr std::int32_t endOfText = 151643;
constexpr std::int32_t audioStart = 151669;
constexpr std::int32_t audioEnd = 151670;
constexpr std::int32_t asrText = 151704;
constexpr std::int32_t systemWord = 8948;
constexpr std::int32_t userWord = 872;
constexpr std::int32_t assistantWord = 77091;
constexpr std::int32_t newline = 198;

// Mel filters of the Slaney scale with Slaney's area normalisation, 0 to
// 8 kHz, one row of `fftBins` weights per band: the bands the models' feature
// extractor uses.
std::vector<float> slaneyFilters(int bands)
{
    const auto toMel = [](double hz) {
        return hz < 1000.0 ? 3.0 * hz / 200.0 : 15.0 + std::log(hz / 1000.0) * 27.0 / std::log(6.4);
    };
    const auto toHz = [](double mel) {
        return mel < 15.0 ? 200.0 * mel / 3.0 : 1000.0 * std::exp((mel - 15.0) * std::log(6.4) / 27.0);
    };
    std::vector<double> edges(std::size_t(bands) + 2);
    const double top = toMel(8000.0);
    for (std::size_t i = 0; i < edges.size(); ++i)
        edges[i] = toHz(top * double(i) / double(bands + 1));
    std::vector<float> filters(std::size_t(bands) * fftBins);
    for (int b = 0; b < bands; ++b) {
        const double lower = edges[std::size_t(b)], centre = edges[std::size_t(b) + 1], upper = edges[std::size_t(b) + 2];
        const double norm = 2.0 / (upper - lower);
        for (int k = 0; k < fftBins; ++k) {
            const double f = 8000.0 * k / double(fftBins - 1);
            const double w = std::max(0.0, std::min((f - lower) / (centre - lower), (upper - f) / (upper - centre)));
            filters[std::size_t(b) * fftBins + std::size_t(k)] = float(w * norm);
        }
    }
    return filters;
}

QJsonObject readConfig(const std::filesystem::path& folder)
{
    QFile file(QString::fromStdString((folder / "config.json").string()));
    if (!file.open(QIODevice::ReadOnly))
        throw Error("Cannot read " + (folder / "config.json").string());
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        throw Error((folder / "config.json").string() + " is not a JSON object");
    return doc.object();
}

int intOf(const QJsonObject& o, const char* key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? v.toInt(fallback) : fallback;
}

// "english" and "ENGLISH" are written as the models saw them in training.
std::string languageName(const std::string& text)
{
    std::string name;
    for (unsigned char c : text)
        if (!std::isspace(c) || !name.empty())
            name += char(name.empty() ? std::toupper(c) : std::tolower(c));
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    return name;
}

class QwenModel final : public Model {
public:
    QwenModel(const std::filesystem::path& folder, const LoadOptions& options)
        : m_store(folder)
        , m_tokenizer(folder)
        , m_pool(options.threads > 0 ? options.threads : int(std::max(1u, std::thread::hardware_concurrency())))
    {
        QJsonObject root = readConfig(folder);
        const QJsonObject thinker = root.value(QLatin1String("thinker_config")).toObject();
        const QJsonObject& holder = thinker.isEmpty() ? root : thinker;
        const QJsonObject audio = holder.value(QLatin1String("audio_config")).toObject();
        const QJsonObject text = holder.value(QLatin1String("text_config")).toObject();
        // Written as "quantization" by the MLX tools, also as
        // "quantization_config" by newer ones.
        QJsonObject quantization = root.value(QLatin1String("quantization")).toObject();
        if (quantization.isEmpty())
            quantization = root.value(QLatin1String("quantization_config")).toObject();
        const int bits = intOf(quantization, "bits", 4);
        const int groupSize = intOf(quantization, "group_size", 64);

        EncoderConfig e;
        e.melBins = intOf(audio, "num_mel_bins", 128);
        e.width = intOf(audio, "d_model", 0);
        e.layers = intOf(audio, "encoder_layers", 0);
        e.heads = intOf(audio, "encoder_attention_heads", 0);
        e.feedForward = intOf(audio, "encoder_ffn_dim", 0);
        e.output = intOf(audio, "output_dim", 0);
        e.convChannels = intOf(audio, "downsample_hidden_size", 480);
        e.window = intOf(audio, "n_window", 50);
        e.windowInfer = intOf(audio, "n_window_infer", 800);
        DecoderConfig t;
        t.width = intOf(text, "hidden_size", 0);
        t.layers = intOf(text, "num_hidden_layers", 0);
        t.heads = intOf(text, "num_attention_heads", 0);
        t.keyValueHeads = intOf(text, "num_key_value_heads", t.heads);
        t.headWidth = intOf(text, "head_dim", t.heads > 0 ? t.width / t.heads : 0);
        t.feedForward = intOf(text, "intermediate_size", 0);
        t.normEpsilon = float(text.value(QLatin1String("rms_norm_eps")).toDouble(1e-6));
        t.ropeTheta = float(text.value(QLatin1String("rope_theta")).toDouble(1e6));
        const bool tied = text.value(QLatin1String("tie_word_embeddings")).toBool(true);
        if (e.width <= 0 || e.layers <= 0 || e.heads <= 0 || e.width % e.heads != 0 || e.feedForward <= 0
            || e.output <= 0 || e.melBins != 128 || e.window <= 0 || t.width != e.output || t.layers <= 0
            || t.heads <= 0 || t.keyValueHeads <= 0 || t.heads % t.keyValueHeads != 0 || t.headWidth <= 0
            || t.headWidth % 2 != 0 || t.feedForward <= 0)
            throw Error((folder / "config.json").string() + " does not describe a speech model this runtime runs");
        m_encoder = std::make_unique<Encoder>(m_store, e, bits, groupSize);
        m_decoder = std::make_unique<Decoder>(m_store, t, tied, bits, groupSize);
        m_filters = slaneyFilters(e.melBins);

        m_shape.encoderWidth = e.width;
        m_shape.encoderLayers = e.layers;
        m_shape.encoderHeads = e.heads;
        m_shape.encoderOutput = e.output;
        m_shape.decoderWidth = t.width;
        m_shape.decoderLayers = t.layers;
        m_shape.decoderHeads = t.heads;
        m_shape.decoderKeyValueHeads = t.keyValueHeads;
        m_shape.headWidth = t.headWidth;
        m_shape.vocabulary = m_decoder->config().vocabulary;
        m_shape.bits = m_store.find("model.embed_tokens.scales") ? bits : 16;
    }

    ModelShape shape() const override { return m_shape; }
    std::int64_t mappedBytes() const override { return m_store.mappedBytes(); }

    std::vector<float> encode(std::span<const float> samples) override
    {
        std::vector<float> copy;
        const float* bounded
            = WhisperRuntime::Detail::boundedSamples(samples.data(), std::int64_t(samples.size()), copy);
        WhisperRuntime::Detail::MelSpectrogram mel;
        WhisperRuntime::Detail::computeLogMel(bounded, std::int64_t(samples.size()), m_filters, 128, m_pool, mel,
            WhisperRuntime::Detail::MelEnd::Reflect);
        if (mel.frames == 0)
            return {};
        return m_encoder->run(m_pool, mel.data.data(), mel.frames);
    }

    Transcription transcribe(std::span<const float> samples, const Request& request) override
    {
        Transcription result;
        const auto now = [] { return std::chrono::steady_clock::now(); };
        const auto since = [&](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double, std::milli>(now() - t).count();
        };
        auto started = now();
        const std::vector<float> audio = encode(samples);
        result.encodeMs = since(started);
        const int width = m_shape.decoderWidth;
        const int audioTokens = int(audio.size() / std::size_t(width));
        if (audioTokens == 0)
            return result;

        // The chat prompt: an empty system turn, the user's turn holding the
        // audio, the assistant's turn opened; a language named by the caller
        // opens the answer with the header the model would write itself.
        std::vector<std::int32_t> before = {imStart, systemWord, newline, imEnd, newline, imStart, userWord, newline,
            audioStart};
        std::vector<std::int32_t> after = {audioEnd, imEnd, newline, imStart, assistantWord, newline};
        const std::string language = languageName(request.language);
        const bool forced = !language.empty() && language != "Auto";
        if (forced) {
            const auto header = m_tokenizer.encode("language " + language);
            after.insert(after.end(), header.begin(), header.end());
            after.push_back(asrText);
            result.language = language;
        }
        const int promptLength = int(before.size() + after.size()) + audioTokens;
        std::vector<float> prompt(std::size_t(promptLength) * std::size_t(width));
        int row = 0;
        for (std::int32_t t : before)
            m_decoder->embed(t, prompt.data() + std::size_t(row++) * width);
        std::copy(audio.begin(), audio.end(), prompt.begin() + std::ptrdiff_t(row) * width);
        row += audioTokens;
        for (std::int32_t t : after)
            m_decoder->embed(t, prompt.data() + std::size_t(row++) * width);

        KeyValueCache cache;
        m_decoder->reset(cache);
        std::vector<float> embedding(static_cast<std::size_t>(width));
        started = now();
        std::int32_t token = m_decoder->forward(m_pool, prompt.data(), promptLength, cache);
        result.promptMs = since(started);
        prompt = {};
        started = now();
        std::vector<std::int32_t> header, text;
        bool inText = forced;
        for (int n = 0; n < request.maxTokens; ++n) {
            result.tokens.push_back(token);
            if (token == imEnd || token == endOfText)
                break;
            if (token == asrText)
                inText = true;
            else
                (inText ? text : header).push_back(token);
            if (n + 1 == request.maxTokens || (request.cancelled && request.cancelled()))
                break;
            m_decoder->embed(token, embedding.data());
            token = m_decoder->forward(m_pool, embedding.data(), 1, cache);
            ++result.decodeSteps;
        }
        result.decodeMs = since(started);
        result.text = trimmed(m_tokenizer.decode(text));
        if (!forced) {
            const std::string said = trimmed(m_tokenizer.decode(header));
            if (said.rfind("language ", 0) == 0)
                result.language = trimmed(said.substr(9));
        }
        return result;
    }

private:
    static std::string trimmed(const std::string& s)
    {
        std::size_t b = 0, e = s.size();
        while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
            ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
            --e;
        return s.substr(b, e - b);
    }

    TensorStore m_store;
    Tokenizer m_tokenizer;
    WhisperRuntime::Detail::ThreadPool m_pool;
    std::unique_ptr<Encoder> m_encoder;
    std::unique_ptr<Decoder> m_decoder;
    std::vector<float> m_filters;
    ModelShape m_shape;
};

} // namespace

std::unique_ptr<Model> Model::load(const std::filesystem::path& folder, const LoadOptions& options)
{
    return std::make_unique<QwenModel>(folder, options);
}

} // namespace QwenRuntime
