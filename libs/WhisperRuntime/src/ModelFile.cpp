#include "ModelFile.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace WhisperRuntime::Detail {

namespace {

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size)
        : m_data(static_cast<const std::byte*>(data))
        , m_size(size)
    {
    }
    std::uint64_t remaining() const override { return m_size - m_position; }
    void read(void* destination, std::size_t size) override
    {
        if (size > m_size - m_position)
            throw ModelError("The model file is truncated.");
        if (size > 0)
            std::memcpy(destination, m_data + m_position, size);
        m_position += size;
    }

private:
    const std::byte* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path)
    {
        m_file = std::fopen(path.c_str(), "rb");
        if (!m_file)
            throw ModelError("Cannot open the model file \"" + path + "\": " + std::strerror(errno) + ".");
        struct stat info { };
        if (fstat(fileno(m_file), &info) != 0 || !S_ISREG(info.st_mode)) {
            std::fclose(m_file);
            throw ModelError("The model path \"" + path + "\" is not a regular file.");
        }
        m_size = std::uint64_t(info.st_size);
    }
    ~FileSource() override { std::fclose(m_file); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t remaining() const override { return m_size - m_position; }
    void read(void* destination, std::size_t size) override
    {
        if (size > remaining() || std::fread(destination, 1, size, m_file) != size)
            throw ModelError("The model file could not be read to its end; it may be truncated or on a failing "
                             "disk.");
        m_position += size;
    }

private:
    std::FILE* m_file = nullptr;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
};

std::int32_t readInt32(ByteSource& source, const std::string& what)
{
    if (source.remaining() < 4)
        throw ModelError("The model file is truncated: it ends inside " + what + ".");
    std::int32_t value;
    source.read(&value, sizeof value);
    return value;
}

void requireRange(std::int32_t value, std::int32_t low, std::int32_t high, const char* what)
{
    if (value < low || value > high)
        throw ModelError("The model file is not a usable whisper model: its " + std::string(what) + " is "
            + std::to_string(value) + " (expected " + std::to_string(low) + " to " + std::to_string(high) + ").");
}

HyperParameters readHyperParameters(ByteSource& source)
{
    HyperParameters h;
    const std::string what = "its hyperparameters";
    h.vocabularySize = readInt32(source, what);
    h.audioContext = readInt32(source, what);
    h.audioState = readInt32(source, what);
    h.audioHeads = readInt32(source, what);
    h.audioLayers = readInt32(source, what);
    h.textContext = readInt32(source, what);
    h.textState = readInt32(source, what);
    h.textHeads = readInt32(source, what);
    h.textLayers = readInt32(source, what);
    h.melBins = readInt32(source, what);
    h.fileType = readInt32(source, what);

    // The special tokens sit at fixed places of these vocabularies.
    requireRange(h.vocabularySize, Vocabulary::englishSize, Vocabulary::englishSize + 2, "vocabulary size");
    // The 30-second windows of 3000 mel frames halve to 1500 positions.
    requireRange(h.audioContext, 1500, 1500, "audio context");
    requireRange(h.audioState, 1, 8192, "audio state size");
    requireRange(h.audioHeads, 1, 256, "number of audio attention heads");
    requireRange(h.audioLayers, 1, 256, "number of encoder layers");
    requireRange(h.textContext, 8, 8192, "text context");
    requireRange(h.textState, 1, 8192, "text state size");
    requireRange(h.textHeads, 1, 256, "number of text attention heads");
    requireRange(h.textLayers, 1, 256, "number of decoder layers");
    requireRange(h.melBins, 1, 512, "number of mel bins");
    if (h.audioState % h.audioHeads != 0 || h.textState % h.textHeads != 0)
        throw ModelError("The model file is not a usable whisper model: the state size is not a multiple of the "
                         "number of attention heads.");
    if (h.textState != h.audioState)
        throw ModelError("The model file is not a usable whisper model: its encoder and decoder widths differ.");
    if (h.fileType < 0 || !tensorTypeFromFile(h.fileType % 1000))
        throw ModelError("The model file declares an unknown weight type (" + std::to_string(h.fileType) + ").");
    return h;
}

std::string shapeText(const std::array<std::int64_t, 4>& ne, int dimensions)
{
    std::string text = "[";
    for (int i = 0; i < dimensions; ++i) {
        if (i > 0)
            text += ", ";
        text += std::to_string(ne[std::size_t(i)]);
    }
    return text + "]";
}

struct Expected {
    std::array<std::int64_t, 4> ne{1, 1, 1, 1};
    int dimensions = 1;
    bool vector = false; // converted to floats at load; any layout of the same length is accepted
};

std::map<std::string, Expected> expectedTensors(const HyperParameters& h)
{
    std::map<std::string, Expected> expected;
    const std::int64_t d = h.audioState;
    auto matrix = [&](const std::string& name, std::int64_t inputs, std::int64_t outputs) {
        expected[name] = Expected{{inputs, outputs, 1, 1}, 2, false};
    };
    auto vector = [&](const std::string& name, std::int64_t length) {
        expected[name] = Expected{{length, 1, 1, 1}, 1, true};
    };
    auto table = [&](const std::string& name, std::int64_t width, std::int64_t rows) {
        expected[name] = Expected{{width, rows, 1, 1}, 2, true};
    };
    auto norm = [&](const std::string& prefix) {
        vector(prefix + ".weight", d);
        vector(prefix + ".bias", d);
    };
    auto attention = [&](const std::string& prefix) {
        matrix(prefix + ".query.weight", d, d);
        vector(prefix + ".query.bias", d);
        matrix(prefix + ".key.weight", d, d);
        matrix(prefix + ".value.weight", d, d);
        vector(prefix + ".value.bias", d);
        matrix(prefix + ".out.weight", d, d);
        vector(prefix + ".out.bias", d);
    };
    auto mlp = [&](const std::string& prefix) {
        matrix(prefix + ".mlp.0.weight", d, 4 * d);
        vector(prefix + ".mlp.0.bias", 4 * d);
        matrix(prefix + ".mlp.2.weight", 4 * d, d);
        vector(prefix + ".mlp.2.bias", d);
        norm(prefix + ".mlp_ln");
    };

    table("encoder.positional_embedding", d, h.audioContext);
    expected["encoder.conv1.weight"] = Expected{{3, h.melBins, d, 1}, 3, false};
    vector("encoder.conv1.bias", d);
    expected["encoder.conv2.weight"] = Expected{{3, d, d, 1}, 3, false};
    vector("encoder.conv2.bias", d);
    norm("encoder.ln_post");
    for (int i = 0; i < h.audioLayers; ++i) {
        const std::string prefix = "encoder.blocks." + std::to_string(i);
        norm(prefix + ".attn_ln");
        attention(prefix + ".attn");
        mlp(prefix);
    }

    table("decoder.positional_embedding", d, h.textContext);
    matrix("decoder.token_embedding.weight", d, h.vocabularySize);
    norm("decoder.ln");
    for (int i = 0; i < h.textLayers; ++i) {
        const std::string prefix = "decoder.blocks." + std::to_string(i);
        norm(prefix + ".attn_ln");
        attention(prefix + ".attn");
        norm(prefix + ".cross_attn_ln");
        attention(prefix + ".cross_attn");
        mlp(prefix);
    }
    return expected;
}

bool shapeMatches(const Tensor& tensor, const Expected& expected)
{
    if (expected.vector && expected.dimensions == 1) {
        // Stored as [n] or, for the convolution biases, [1, n].
        int longDimensions = 0;
        for (auto n : tensor.ne)
            longDimensions += n != 1 ? 1 : 0;
        return tensor.elements() == expected.ne[0] && longDimensions <= 1;
    }
    return tensor.ne == expected.ne;
}

Tensor readTensor(ByteSource& source, const std::map<std::string, Expected>& expected)
{
    const std::string what = "a tensor header";
    const std::int32_t dimensions = readInt32(source, what);
    const std::int32_t nameLength = readInt32(source, what);
    const std::int32_t typeValue = readInt32(source, what);
    if (dimensions < 1 || dimensions > 4)
        throw ModelError("The model file is corrupt: a tensor has " + std::to_string(dimensions) + " dimensions.");
    if (nameLength < 1 || nameLength > 256)
        throw ModelError("The model file is corrupt: a tensor name is " + std::to_string(nameLength) + " bytes long.");

    Tensor tensor;
    tensor.dimensions = dimensions;
    for (int i = 0; i < dimensions; ++i) {
        const std::int32_t n = readInt32(source, what);
        if (n < 1)
            throw ModelError("The model file is corrupt: a tensor has a dimension of " + std::to_string(n) + ".");
        tensor.ne[std::size_t(i)] = n;
    }
    if (source.remaining() < std::uint64_t(nameLength))
        throw ModelError("The model file is truncated: it ends inside a tensor name.");
    tensor.name.resize(std::size_t(nameLength));
    source.read(tensor.name.data(), tensor.name.size());

    const auto found = expected.find(tensor.name);
    if (found == expected.end())
        throw ModelError("The model file holds an unknown tensor \"" + tensor.name
            + "\"; it is not a whisper model "
              "of a supported layout.");
    const auto type = tensorTypeFromFile(typeValue);
    if (!type)
        throw ModelError("Tensor \"" + tensor.name + "\" has an unsupported type (" + std::to_string(typeValue) + ").");
    tensor.type = *type;
    if (!shapeMatches(tensor, found->second))
        throw ModelError("Tensor \"" + tensor.name + "\" has the shape " + shapeText(tensor.ne, dimensions) + " where "
            + shapeText(found->second.ne, found->second.dimensions) + " was expected.");
    if (tensor.ne[0] % blockElements(tensor.type) != 0)
        throw ModelError("Tensor \"" + tensor.name + "\" has rows of " + std::to_string(tensor.ne[0])
            + " values, which do not divide into blocks of " + std::to_string(blockElements(tensor.type)) + ".");

    // Dimensions are checked against the hyperparameters (at most 8192 x 51866
    // values per matrix), so this product cannot overflow.
    const std::uint64_t bytes = std::uint64_t(tensor.bytesPerRow()) * std::uint64_t(tensor.rows());
    if (bytes > source.remaining())
        throw ModelError("The model file is truncated: tensor \"" + tensor.name + "\" needs " + std::to_string(bytes)
            + " bytes but only " + std::to_string(source.remaining()) + " remain.");
    tensor.data.resize(std::size_t(bytes));
    source.read(tensor.data.data(), std::size_t(bytes));
    return tensor;
}

std::vector<float> toFloats(const Tensor& tensor)
{
    std::vector<float> values(static_cast<std::size_t>(tensor.elements()));
    for (std::int64_t r = 0; r < tensor.rows(); ++r)
        dequantizeRow(tensor.type, tensor.row(r), values.data() + r * tensor.columns(), tensor.columns());
    return values;
}

void wire(Model& model, std::map<std::string, Tensor>& read)
{
    auto matrix = [&](const std::string& name) -> const Tensor* {
        const Tensor& tensor = read.at(name);
        model.weightBytes += std::int64_t(tensor.data.size());
        return &tensor;
    };
    auto vector = [&](const std::string& name) {
        std::vector<float> values = toFloats(read.at(name));
        for (float v : values) {
            if (!std::isfinite(v))
                throw ModelError("Tensor \"" + name + "\" holds values that are not finite numbers.");
        }
        model.weightBytes += std::int64_t(values.size() * sizeof(float));
        read.erase(name);
        return values;
    };
    auto norm = [&](const std::string& prefix) { return Norm{vector(prefix + ".weight"), vector(prefix + ".bias")}; };
    auto linear = [&](const std::string& prefix, bool bias) {
        Linear layer;
        layer.weight = matrix(prefix + ".weight");
        if (bias)
            layer.bias = vector(prefix + ".bias");
        return layer;
    };

    const HyperParameters& h = model.hyper;
    model.encoderPosition = vector("encoder.positional_embedding");
    model.conv1Weight = matrix("encoder.conv1.weight");
    model.conv1Bias = vector("encoder.conv1.bias");
    model.conv2Weight = matrix("encoder.conv2.weight");
    model.conv2Bias = vector("encoder.conv2.bias");
    model.encoderNorm = norm("encoder.ln_post");
    for (int i = 0; i < h.audioLayers; ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i);
        EncoderLayer layer;
        layer.attentionNorm = norm(p + ".attn_ln");
        layer.query = linear(p + ".attn.query", true);
        layer.key = linear(p + ".attn.key", false);
        layer.value = linear(p + ".attn.value", true);
        layer.out = linear(p + ".attn.out", true);
        layer.mlpNorm = norm(p + ".mlp_ln");
        layer.mlpUp = linear(p + ".mlp.0", true);
        layer.mlpDown = linear(p + ".mlp.2", true);
        model.encoderLayers.push_back(std::move(layer));
    }

    model.decoderPosition = vector("decoder.positional_embedding");
    model.tokenEmbedding = matrix("decoder.token_embedding.weight");
    model.decoderNorm = norm("decoder.ln");
    for (int i = 0; i < h.textLayers; ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i);
        DecoderLayer layer;
        layer.attentionNorm = norm(p + ".attn_ln");
        layer.query = linear(p + ".attn.query", true);
        layer.key = linear(p + ".attn.key", false);
        layer.value = linear(p + ".attn.value", true);
        layer.out = linear(p + ".attn.out", true);
        layer.crossNorm = norm(p + ".cross_attn_ln");
        layer.crossQuery = linear(p + ".cross_attn.query", true);
        layer.crossKey = linear(p + ".cross_attn.key", false);
        layer.crossValue = linear(p + ".cross_attn.value", true);
        layer.crossOut = linear(p + ".cross_attn.out", true);
        layer.mlpNorm = norm(p + ".mlp_ln");
        layer.mlpUp = linear(p + ".mlp.0", true);
        layer.mlpDown = linear(p + ".mlp.2", true);
        model.decoderLayers.push_back(std::move(layer));
    }
}

} // namespace

std::unique_ptr<Model> readModel(ByteSource& source)
{
    if (source.remaining() < 4)
        throw ModelError("The file is not a whisper model in the GGML format: it is empty or too short.");
    std::uint32_t magic = 0;
    source.read(&magic, sizeof magic);
    if (magic != ggmlMagic)
        throw ModelError("The file is not a whisper model in the GGML format: it does not start with the GGML "
                         "signature.");

    auto model = std::make_unique<Model>();
    model->hyper = readHyperParameters(source);
    const HyperParameters& h = model->hyper;
    model->fileType = *tensorTypeFromFile(h.fileType % 1000);

    // Mel filter bank
    {
        const std::string what = "its mel filters";
        const std::int32_t bins = readInt32(source, what);
        const std::int32_t frequencies = readInt32(source, what);
        if (bins != h.melBins || frequencies != fftBins)
            throw ModelError("The model file is corrupt: its mel filters are " + std::to_string(bins) + " x "
                + std::to_string(frequencies) + " where " + std::to_string(h.melBins) + " x " + std::to_string(fftBins)
                + " were expected.");
        const std::size_t count = std::size_t(bins) * std::size_t(frequencies);
        if (source.remaining() < count * sizeof(float))
            throw ModelError("The model file is truncated: it ends inside its mel filters.");
        model->melFilters.resize(count);
        source.read(model->melFilters.data(), count * sizeof(float));
        for (float v : model->melFilters) {
            if (!std::isfinite(v))
                throw ModelError("The model file is corrupt: its mel filters hold values that are not finite numbers.");
        }
    }

    // Vocabulary
    {
        const std::string what = "its vocabulary";
        const std::int32_t count = readInt32(source, what);
        if (count < 0 || count > h.vocabularySize)
            throw ModelError("The model file is corrupt: it lists " + std::to_string(count)
                + " tokens for a vocabulary of " + std::to_string(h.vocabularySize) + ".");
        std::vector<std::string> tokens(static_cast<std::size_t>(count));
        for (auto& token : tokens) {
            const std::int32_t length = readInt32(source, what);
            if (length < 0 || length > 1024)
                throw ModelError("The model file is corrupt: a token is " + std::to_string(length) + " bytes long.");
            if (source.remaining() < std::uint64_t(length))
                throw ModelError("The model file is truncated: it ends inside its vocabulary.");
            token.resize(std::size_t(length));
            source.read(token.data(), token.size());
        }
        model->vocabulary.build(std::move(tokens), h.vocabularySize);
    }

    // Tensors, until the end of the file
    const auto expected = expectedTensors(h);
    std::map<std::string, Tensor> read;
    bool quantised = false;
    while (source.remaining() > 0) {
        Tensor tensor = readTensor(source, expected);
        if (read.count(tensor.name))
            throw ModelError("The model file is corrupt: tensor \"" + tensor.name + "\" appears twice.");
        quantised = quantised || blockElements(tensor.type) > 1;
        std::string name = tensor.name;
        read.emplace(std::move(name), std::move(tensor));
    }
    for (const auto& entry : expected) {
        if (!read.count(entry.first))
            throw ModelError("The model file is incomplete: tensor \"" + entry.first + "\" is missing.");
    }
    // Version 2 is the block layout with half-precision scales; files
    // quantised before it store the blocks differently.
    if (quantised && h.fileType / 1000 != 2)
        throw ModelError("The model was quantised with an old version of the GGML format (version "
            + std::to_string(h.fileType / 1000) + "); quantise it again with a current tool.");

    model->tensors = std::move(read);
    wire(*model, model->tensors);
    return model;
}

std::unique_ptr<Model> readModelFile(const std::string& path)
{
    FileSource source(path);
    return readModel(source);
}

std::unique_ptr<Model> readModelBuffer(const void* data, std::size_t size)
{
    MemorySource source(data, size);
    return readModel(source);
}

} // namespace WhisperRuntime::Detail
