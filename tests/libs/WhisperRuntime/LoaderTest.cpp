/*
 * Builds small GGML Whisper models in memory, spoils them in chosen ways and checks that the
 * loader refuses them with a message naming the problem, or that a valid one loads and reports the
 * right facts. An Edit holds the changes; buildModel applies them while writing the sections in
 * file order: header, mel filters, vocabulary, tensors. corruptCases pairs spoiled models with a
 * part of the expected message, and loadError runs the loader for them. The remaining tests cut
 * the model at many lengths, go through the weight types, call the API with null handles and load
 * from a temporary folder.
 */
#include "WhisperRuntime/WhisperRuntime.h"

#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace WR = WhisperRuntime;
using namespace WhisperRuntimeTestSupport;

namespace {

// Rows of 32 values fill exactly one quantisation block, so this shape can be written in the
// quantised types as well. The 48 wide shape in corruptCases is there because it cannot.
const ModelShape smallShape = ModelShape::testSized(32, 2, 1, 1);

// What a test changes on the way to a model file; the default is valid.
struct Edit {
    // The sections are sized from this shape, not from the header after its edit, so a header edit
    // makes the header disagree with an otherwise unchanged file.
    ModelShape shape = smallShape;
    std::function<void(std::vector<std::int32_t>& header)> header; // magic, 11 hyperparameters
    std::function<void(std::vector<std::int32_t>& filterShape)> filterShape; // bins, frequencies
    bool nanFilter = false;
    std::function<void(std::vector<std::string>& tokens)> tokens;
    std::int32_t tokenLength = -1; // written instead of the first token's length when >= -1000 and != -1
    // Per tensor: may rename, reshape, retype or drop (empty name) it.
    std::function<void(std::string& name, std::vector<std::int64_t>& ne, WeightType& type)> tensor;
    std::string duplicate; // a tensor written twice
    std::string extraTensorHeader; // bytes of a raw tensor header appended
    // Applies only to the tensors buildModel counts as matrices; the others stay F16 or F32
    // whatever is set here.
    WeightType matrixType = WeightType::F16;
    // A negative value means the header takes the number of matrixType itself. Set it when the
    // header must carry something else, as the quantised cases that load do.
    std::int32_t fileTypeOverride = -1;
};

// Writes a complete model with the edits applied. The weights come from a fixed seed, so equal
// edits give equal bytes and a failing case can be repeated exactly.
std::vector<std::uint8_t> buildModel(const Edit& edit = {})
{
    const ModelShape& s = edit.shape;
    GgmlWriter w;
    // Header edits address these by index: 1 is the vocabulary size, 2 the audio context, 3 the
    // audio width, 4 the audio heads, 5 the audio layers and 11 the file type.
    std::vector<std::int32_t> header{0x67676d6c, s.vocabularySize, s.audioContext, s.audioState, s.audioHeads,
        s.audioLayers, s.textContext, s.textState, s.textHeads, s.textLayers, s.melBins,
        edit.fileTypeOverride >= 0 ? edit.fileTypeOverride : std::int32_t(edit.matrixType)};
    if (edit.header)
        edit.header(header);
    for (auto v : header)
        w.int32(v);

    // Only the two numbers can be edited. The filter data below keeps its full size, so a wrong
    // shape is the sole thing at fault in the file.
    std::vector<std::int32_t> filterShape{s.melBins, 201};
    if (edit.filterShape)
        edit.filterShape(filterShape);
    std::vector<float> filters = melFilterBank(s.melBins);
    // The values lie bin after bin with 201 frequencies each, so index 17 is frequency 17 of bin
    // 0.
    if (edit.nanFilter)
        filters[17] = std::numeric_limits<float>::quiet_NaN();
    w.int32(filterShape[0]);
    w.int32(filterShape[1]);
    w.bytes(filters.data(), filters.size() * sizeof(float));

    std::vector<std::string> tokens = makeVocabulary({" hello", " world"}, 300);
    if (edit.tokens)
        edit.tokens(tokens);
    w.int32(std::int32_t(tokens.size()));
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        // Only the length prefix is replaced; the token's bytes follow unchanged. As -1 means no
        // edit, a length of -1 cannot be written this way.
        w.int32(i == 0 && edit.tokenLength != -1 ? edit.tokenLength : std::int32_t(tokens[i].size()));
        w.bytes(tokens[i].data(), tokens[i].size());
    }

    std::uint32_t seed = 1;
    // The name and dimensions are copies, which lets the tensor edit below change them freely.
    for (auto [name, ne] : tensorLayout(s)) {
        std::int64_t count = 1;
        for (auto n : ne)
            count *= n;
        std::vector<float> values(static_cast<std::size_t>(count));
        // A linear congruential generator that relies on unsigned wrap-around. The top 24 bits fit
        // a float exactly and are scaled to the range from -0.5 up to, but not including, 0.5. The
        // seed runs on from tensor to tensor.
        for (auto& v : values)
            v = float((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1.0p-24f - 0.5f;
        const bool matrix
            = ne.size() >= 2 && name.find("positional") == std::string::npos && name.find("conv") == std::string::npos;
        // Three-dimensional convolution kernels are F16 even when the matrices are quantised.
        // Biases, other one-dimensional weights and positional embeddings are F32.
        WeightType type = matrix                                         ? edit.matrixType
            : (name.find("conv") != std::string::npos && ne.size() == 3) ? WeightType::F16
                                                                         : WeightType::F32;
        // The duplicate is looked up by the layout's name, so it is still found if the tensor edit
        // renames it.
        const std::string original = name;
        if (edit.tensor)
            edit.tensor(name, ne, type);
        // An empty name leaves the tensor out altogether, and then it is not duplicated either.
        if (name.empty())
            continue;
        // Counted again because the edit may have changed the dimensions. For {32, 2000000000}
        // this is 64000000000, which needs 64 bits, and the minimum below brings the stored values
        // back to the real count.
        std::int64_t written = 1;
        for (auto n : ne)
            written *= n;
        // Absurd shapes keep the real data: the loader must refuse them
        // from the header alone. Quantised data is padded to whole blocks.
        std::int64_t stored = std::min(written, count);
        // Rounds up to a multiple of 32: 40 values become (40 + 31) / 32 * 32 = 64. The resize
        // below fills the added places with zeros.
        if (type != WeightType::F32 && type != WeightType::F16)
            stored = (stored + 31) / 32 * 32;
        values.resize(std::size_t(stored));
        const auto data = encodeValues(type, values.data(), stored);
        w.tensor(name, type, ne, data);
        if (original == edit.duplicate)
            w.tensor(name, type, ne, data);
    }
    if (!edit.extraTensorHeader.empty())
        w.bytes(edit.extraTensorHeader.data(), edit.extraTensorHeader.size());
    // data() gives a reference into the writer, so without the move the whole model would be
    // copied. The writer ends here and is not used again.
    return std::move(w.data());
}

// Returns the loader's message, or "(loaded)" if the model was accepted, so a case that wrongly
// loads fails its comparison and shows why.
std::string loadError(const std::vector<std::uint8_t>& bytes)
{
    std::string error;
    WR::ContextPtr context(WR::initFromBuffer(bytes.data(), bytes.size(), WR::contextDefaultParams(), &error));
    if (context)
        return "(loaded)";
    // EXPECT, because the ASSERT macros of GoogleTest return without a value and so cannot be used
    // in a function that returns a string.
    EXPECT_FALSE(error.empty());
    return error;
}

// Holds a function instead of the bytes, so a model is built only when its own test runs and not
// when the tests are registered.
struct CorruptCase {
    std::string name;
    std::function<std::vector<std::uint8_t>()> build;
    std::string expected; // part of the error message
};

void PrintTo(const CorruptCase& c, std::ostream* os)
{
    *os << c.name;
}

// Keeps the first bytes of a valid model. The count must not exceed the model's size, or resize
// would append zeros instead of cutting.
std::vector<std::uint8_t> truncated(std::size_t keep)
{
    auto bytes = buildModel();
    bytes.resize(keep);
    return bytes;
}

// Each case is meant to have one fault, and its text must come from the check for that fault. If
// the loader changes the order of its checks or its wording, this table has to follow.
std::vector<CorruptCase> corruptCases()
{
    // The magic and 11 hyperparameters, 48 bytes. The cases using these sizes capture them by
    // value, since the lambdas run after this function has returned.
    const std::size_t headerBytes = 4 * 12;
    // Two dimensions and 80 * 201 floats, 64328 bytes. With the header, the 4 byte token count and
    // 100 more, the vocabulary case cuts at 64480, inside the token list.
    const std::size_t filterBytes = 8 + 80 * 201 * 4;
    return {
        {"Empty", [] { return std::vector<std::uint8_t>{}; }, "empty or too short"},
        {"BadMagic", [] { return buildModel({.header = [](auto& h) { h[0] = 0x46554747; }}); }, "GGML signature"},
        {"TruncatedHyperparameters", [=] { return truncated(20); }, "ends inside its hyperparameters"},
        {"AbsurdWidth", [] { return buildModel({.header = [](auto& h) { h[3] = 1 << 30; }}); }, "audio state size"},
        {"NegativeLayers", [] { return buildModel({.header = [](auto& h) { h[5] = -3; }}); }, "encoder layers"},
        {"UnknownVocabulary", [] { return buildModel({.header = [](auto& h) { h[1] = 32000; }}); }, "vocabulary size"},
        {"OtherAudioContext", [] { return buildModel({.header = [](auto& h) { h[2] = 1499; }}); }, "audio context"},
        {"HeadsNotDividingWidth", [] { return buildModel({.header = [](auto& h) { h[4] = 3; }}); }, "attention heads"},
        {"UnknownWeightType", [] { return buildModel({.fileTypeOverride = 5}); }, "unknown weight type"},
        {"FilterShape", [] { return buildModel({.filterShape = [](auto& f) { f[1] = 200; }}); }, "mel filters are"},
        {"NonFiniteFilter", [] { return buildModel({.nanFilter = true}); }, "not finite"},
        {"TruncatedFilters", [=] { return truncated(headerBytes + 100); }, "ends inside its mel filters"},
        {"TooManyTokens", [] { return buildModel({.tokens = [](auto& t) { t.resize(51866, "x"); }}); },
            "lists 51866 tokens"},
        {"NegativeTokenLength", [] { return buildModel({.tokenLength = -5}); }, "a token is -5 bytes long"},
        {"HugeTokenLength", [] { return buildModel({.tokenLength = 1 << 30}); }, "bytes long"},
        {"TruncatedVocabulary", [=] { return truncated(headerBytes + filterBytes + 4 + 100); },
            "ends inside its vocabulary"},
        {"TruncatedTensorData",
            [] {
                // The last tensor loses its final 10 bytes, while its header is still whole.
                auto b = buildModel();
                b.resize(b.size() - 10);
                return b;
            },
            "is truncated: tensor"},
        {"MissingTensor",
            [] {
                // Clearing the name makes buildModel skip this tensor, so the file ends properly
                // but lacks one weight.
                return buildModel({.tensor = [](std::string& n, auto&, auto&) {
                    if (n == "decoder.blocks.0.cross_attn.key.weight")
                        n.clear();
                }});
            },
            "\"decoder.blocks.0.cross_attn.key.weight\" is missing"},
        {"UnknownTensor",
            [] {
                return buildModel({.tensor = [](std::string& n, auto&, auto&) {
                    if (n == "decoder.ln.bias")
                        n = "decoder.ln.bogus";
                }});
            },
            "unknown tensor \"decoder.ln.bogus\""},
        {"LayerBeyondTheCount",
            [] {
                // The small model has one encoder layer, so 0 is the only valid index and block 7
                // must not be taken for a weight.
                return buildModel({.tensor = [](std::string& n, auto&, auto&) {
                    if (n == "encoder.blocks.0.mlp.2.bias")
                        n = "encoder.blocks.7.mlp.2.bias";
                }});
            },
            "unknown tensor"},
        {"DuplicateTensor", [] { return buildModel({.duplicate = "encoder.ln_post.bias"}); }, "appears twice"},
        {"WrongShape",
            [] {
                // 16 * 64 equals 32 * 32, so the data has the right size and only a comparison of
                // the dimensions themselves finds the fault.
                return buildModel({.tensor = [](std::string& n, std::vector<std::int64_t>& ne, auto&) {
                    if (n == "encoder.blocks.0.attn.query.weight")
                        ne = {16, 64};
                }});
            },
            "has the shape [16, 64] where [32, 32] was expected"},
        {"AbsurdTensorDimensions",
            [] {
                // The file holds only the data of the real shape, so the loader has to refuse the
                // dimensions before it reads or reserves memory by them.
                return buildModel({.tensor = [](std::string& n, std::vector<std::int64_t>& ne, auto&) {
                    if (n == "decoder.token_embedding.weight")
                        ne = {32, 2000000000};
                }});
            },
            "has the shape"},
        {"UnknownTensorAfterTheModel",
            [] {
                // A raw tensor header: number of dimensions, name length and type, then one size
                // per dimension, then the name.
                std::string raw(12, '\0');
                const std::int32_t fields[3] = {1, 4, 14};
                std::memcpy(raw.data(), fields, 12);
                // The size 32 as a little-endian integer. The explicit length of 4 is needed
                // because the string would otherwise end at its first zero byte.
                raw += std::string("\x20\0\0\0", 4) + "abcd";
                return buildModel({.extraTensorHeader = raw});
            },
            "unknown tensor \"abcd\""},
        {"TooManyDimensions",
            [] {
                // Nothing follows the three fields, so the 9 has to be refused before any sizes
                // are read; otherwise the message would be about a truncated header.
                std::string raw(12, '\0');
                const std::int32_t fields[3] = {9, 4, 0};
                std::memcpy(raw.data(), fields, 12);
                return buildModel({.extraTensorHeader = raw});
            },
            "9 dimensions"},
        {"TruncatedTensorHeader", [] { return buildModel({.extraTensorHeader = std::string(7, '\1')}); },
            "ends inside a tensor header"},
        {"TensorOfUnknownType",
            [] {
                return buildModel({.tensor = [](std::string& n, auto&, WeightType& t) {
                    if (n == "decoder.ln.weight")
                        t = WeightType(4);
                }});
            },
            "unsupported type (4)"},
        {"QuantisedRowsNotInBlocks",
            [] { return buildModel({.shape = ModelShape::testSized(48, 2, 1, 1), .matrixType = WeightType::Q8_0}); },
            "do not divide into blocks of 32"},
        {"OldQuantisationVersion", [] { return buildModel({.matrixType = WeightType::Q5_0}); }, "old version"},
    };
}

class WhisperCorruptModel : public ::testing::TestWithParam<CorruptCase> { };

TEST_P(WhisperCorruptModel, FailsWithAClearMessage)
{
    const std::string error = loadError(GetParam().build());
    EXPECT_NE(error.find(GetParam().expected), std::string::npos) << error;
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, WhisperCorruptModel, ::testing::ValuesIn(corruptCases()), [](const auto& info) { return info.param.name; });

TEST(WhisperLoader, EveryTruncationFailsCleanly)
{
    const auto full = buildModel();
    // Every cut inside the sections before the tensors, then cuts spread
    // over the tensor data.
    std::vector<std::size_t> cuts;
    // The cuts start at 0, so the empty buffer is tried too.
    for (std::size_t n = 0; n < 5000; n += 1)
        cuts.push_back(n);
    // The step cannot be zero: the loop is entered only if the model is larger than 5000 bytes,
    // which makes the step at least 16. The full size itself is never a cut, as that file is
    // valid.
    for (std::size_t n = 5000; n < full.size(); n += full.size() / 300)
        cuts.push_back(n);
    for (std::size_t cut : cuts) {
        // A separate copy ends exactly at the cut, so a read beyond it leaves the buffer and can
        // be caught by a memory checker instead of finding the rest of the model.
        std::vector<std::uint8_t> bytes(full.begin(), full.begin() + std::ptrdiff_t(cut));
        // Declared inside the loop so that a message from an earlier cut cannot pass for this one.
        std::string error;
        WR::ContextPtr context(WR::initFromBuffer(bytes.data(), bytes.size(), WR::contextDefaultParams(), &error));
        ASSERT_FALSE(context) << "cut at " << cut;
        ASSERT_FALSE(error.empty()) << "cut at " << cut;
    }
}

// Pairs the type the matrices are stored in with the file type number written in the header. The
// two are given apart because they differ for the quantised types.
struct TypeCase {
    WeightType type;
    std::int32_t fileType;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << "type " << int(c.type);
}

class WhisperLoadsEveryTensorType : public ::testing::TestWithParam<TypeCase> { };

TEST_P(WhisperLoadsEveryTensorType, AndReportsTheModel)
{
    const auto bytes = buildModel({.matrixType = GetParam().type, .fileTypeOverride = GetParam().fileType});
    std::string error;
    WR::ContextPtr context(WR::initFromBuffer(bytes.data(), bytes.size(), WR::contextDefaultParams(), &error));
    ASSERT_TRUE(context) << error;
    const WR::ModelInfo info = WR::modelInfo(context.get());
    EXPECT_EQ(info.vocabularySize, 51865);
    EXPECT_EQ(info.audioState, 32);
    EXPECT_EQ(info.textLayers, 1);
    EXPECT_EQ(info.melBins, 80);
    // The model reports the plain type, not the header's number: a Q4_0 file written with 2002
    // must give the value of Q4_0.
    EXPECT_EQ(info.fileType, int(GetParam().type));
    EXPECT_TRUE(info.multilingual);
    EXPECT_GT(info.weightBytes, 0);
    // The first word handed to makeVocabulary has the id 256.
    EXPECT_STREQ(WR::tokenText(context.get(), 256), " hello");
    EXPECT_STREQ(WR::tokenText(context.get(), WR::tokenEndOfText(context.get())), "<|endoftext|>");
    // Ids run from 0 to 51864, so the vocabulary size is the first id without a text.
    EXPECT_EQ(WR::tokenText(context.get(), 51865), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Types, WhisperLoadsEveryTensorType,
    ::testing::Values(TypeCase{WeightType::F32, 0}, TypeCase{WeightType::F16, 1}, TypeCase{WeightType::Q4_0, 2002},
        TypeCase{WeightType::Q4_1, 2003}, TypeCase{WeightType::Q5_0, 2006}, TypeCase{WeightType::Q5_1, 2007},
        TypeCase{WeightType::Q8_0, 2008}));

// A null context must give a harmless answer from these calls: -1 for token ids, null for a text,
// an empty result for lists and a negative number for the language detection.
TEST(WhisperNullHandles, TokenGettersAnswerMinusOne)
{
    using Getter = WR::Token (*)(const WR::Context*);
    for (const Getter getter :
        {&WR::tokenEndOfText, &WR::tokenStartOfTranscript, &WR::tokenPrevious, &WR::tokenNoSpeech,
            &WR::tokenNoTimestamps, &WR::tokenTimestampBegin, &WR::tokenTranslate, &WR::tokenTranscribe})
        EXPECT_EQ(getter(nullptr), -1);
    EXPECT_EQ(WR::tokenLanguage(nullptr, 0), -1);
    EXPECT_EQ(WR::tokenText(nullptr, 0), nullptr);
    EXPECT_TRUE(WR::tokenize(nullptr, "hello").empty());
    EXPECT_TRUE(WR::fullLanguageProbabilities(nullptr).empty());
    EXPECT_LT(WR::detectLanguage(nullptr, nullptr, 0, 1), 0);
}

// Gives each test a folder of its own, named after the process and the test, so tests running at
// the same time do not touch each other's files. It is removed even when an assertion fails.
class WhisperLoaderFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path()
            / ("whisper-loader-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

TEST_F(WhisperLoaderFiles, LoadsAModelFile)
{
    const auto path = folder / "model.bin";
    GgmlWriter writer;
    // Puts the finished bytes straight into the writer, which here serves only to save them.
    writer.data() = buildModel();
    writer.save(path.string());
    std::string error;
    WR::ContextPtr context(WR::initFromFile(path.string(), WR::contextDefaultParams(), &error));
    ASSERT_TRUE(context) << error;
    EXPECT_GE(WR::timings(context.get(), nullptr).loadMs, 0.0);
}

// The two causes need different messages: a folder exists, so reporting it as a file that cannot
// be opened would mislead the user.
TEST_F(WhisperLoaderFiles, AMissingFileOrAFolderIsReported)
{
    std::string error;
    EXPECT_FALSE(WR::initFromFile((folder / "absent.bin").string(), WR::contextDefaultParams(), &error));
    EXPECT_NE(error.find("Cannot open the model file"), std::string::npos) << error;
    EXPECT_FALSE(WR::initFromFile(folder.string(), WR::contextDefaultParams(), &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

TEST_F(WhisperLoaderFiles, ATruncatedFileIsReported)
{
    const auto path = folder / "cut.bin";
    GgmlWriter writer;
    writer.data() = buildModel();
    // The token embedding alone takes 32 * 51865 * 2 = 3319360 bytes, far more than the sections
    // before the tensors, so half of the file ends among the tensors.
    writer.data().resize(writer.data().size() / 2);
    writer.save(path.string());
    std::string error;
    EXPECT_FALSE(WR::initFromFile(path.string(), WR::contextDefaultParams(), &error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;
}

} // namespace
