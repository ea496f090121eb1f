#include "QwenRuntime/QwenRuntime.h"
#include "QwenRuntimeTestSupport/ReplicaWriter.h"

#include "ReferenceOutputs.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <fstream>
#include <map>

using QwenRuntimeTestSupport::Layout;

namespace {

// Both layouts of the replica, written once for the whole suite.
class QwenReplica : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        QwenRuntimeTestSupport::writeReplica(folder(Layout::Original), Layout::Original);
        QwenRuntimeTestSupport::writeReplica(folder(Layout::Mlx4Bit), Layout::Mlx4Bit);
        s_samples = new std::vector<float>(QwenRuntimeTestSupport::replicaSamples(9.0));
    }
    static void TearDownTestSuite()
    {
        delete s_samples;
        delete s_dir;
        for (auto& [layout, model] : s_models)
            model.reset();
    }
    static std::filesystem::path folder(Layout layout)
    {
        return std::filesystem::path(s_dir->path().toStdString()) / (layout == Layout::Original ? "bf16" : "4bit");
    }
    static QwenRuntime::Model& model(Layout layout)
    {
        auto& m = s_models[layout];
        if (!m)
            m = QwenRuntime::Model::load(folder(layout), {.threads = 4});
        return *m;
    }
    static const std::vector<float>& samples() { return *s_samples; }

    static inline QTemporaryDir* s_dir = nullptr;
    static inline std::vector<float>* s_samples = nullptr;
    static inline std::map<Layout, std::unique_ptr<QwenRuntime::Model>> s_models;
};

struct RecognitionCase {
    Layout layout;
    const char* language;
    const std::vector<std::int32_t>* expected;
};

class QwenReplicaRecognition : public QwenReplica, public ::testing::WithParamInterface<RecognitionCase> {};

} // namespace

// The 4-bit layout's weights dequantise exactly to the bfloat16 layout's, so
// both meet the tokens the independent implementation wrote for the latter.
TEST_P(QwenReplicaRecognition, GeneratesTheReferenceTokens)
{
    const RecognitionCase& c = GetParam();
    QwenRuntime::Request request;
    request.language = c.language;
    request.maxTokens = 24;
    const QwenRuntime::Transcription t = model(c.layout).transcribe(samples(), request);
    EXPECT_EQ(t.tokens, *c.expected);
    if (c.expected == &QwenReference::englishTokens) {
        // The replica's vocabulary spells these tokens so.
        EXPECT_EQ(t.text, "q91301q95226");
        EXPECT_EQ(t.language, "English");
    }
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndLanguages, QwenReplicaRecognition,
    ::testing::Values(RecognitionCase{Layout::Original, "auto", &QwenReference::autoTokens},
        RecognitionCase{Layout::Original, "English", &QwenReference::englishTokens},
        RecognitionCase{Layout::Mlx4Bit, "auto", &QwenReference::autoTokens},
        RecognitionCase{Layout::Mlx4Bit, "english", &QwenReference::englishTokens}));

TEST_F(QwenReplica, EncoderOutputsMatchTheReferenceAcrossAttentionWindows)
{
    for (Layout layout : {Layout::Original, Layout::Mlx4Bit}) {
        const std::vector<float> out = model(layout).encode(samples());
        ASSERT_EQ(out.size(), std::size_t(QwenReference::encoderTokens) * 64);
        for (const auto& row : QwenReference::encoderRows)
            for (int i = 0; i < 64; ++i)
                ASSERT_NEAR(out[std::size_t(row.index) * 64 + std::size_t(i)], row.values[std::size_t(i)], 1e-3)
                    << "row " << row.index << " value " << i;
    }
}

TEST_F(QwenReplica, QuantisedWeightsStayPackedInTheirMapping)
{
    const QwenRuntime::ModelShape shape = model(Layout::Mlx4Bit).shape();
    EXPECT_EQ(shape.bits, 4);
    EXPECT_EQ(model(Layout::Original).shape().bits, 16);
    EXPECT_EQ(shape.vocabulary, 151936);
    EXPECT_EQ(shape.decoderKeyValueHeads, 1);
    // The mapping is the files themselves: nothing is widened into a copy.
    const auto fileBytes = [](const std::filesystem::path& f) {
        return std::int64_t(std::filesystem::file_size(f / "model.safetensors"));
    };
    EXPECT_EQ(model(Layout::Mlx4Bit).mappedBytes(), fileBytes(folder(Layout::Mlx4Bit)));
    EXPECT_LT(model(Layout::Mlx4Bit).mappedBytes(), model(Layout::Original).mappedBytes());
}

TEST_F(QwenReplica, CancellationAndTheTokenLimitEndTheRunEarly)
{
    QwenRuntime::Request request;
    int asked = 0;
    request.cancelled = [&] { return ++asked >= 3; };
    const auto cancelled = model(Layout::Original).transcribe(samples(), request);
    EXPECT_EQ(cancelled.tokens.size(), 3u);
    EXPECT_EQ(cancelled.tokens.front(), QwenReference::autoTokens.front());

    QwenRuntime::Request limited;
    limited.maxTokens = 5;
    EXPECT_EQ(model(Layout::Original).transcribe(samples(), limited).tokens,
        std::vector<std::int32_t>(QwenReference::autoTokens.begin(), QwenReference::autoTokens.begin() + 5));
}

TEST_F(QwenReplica, AudioTooShortForAFrameGivesNothing)
{
    for (std::size_t count : {std::size_t(0), std::size_t(150)}) {
        const std::vector<float> few(count, 0.1f);
        const auto t = model(Layout::Original).transcribe(few);
        EXPECT_TRUE(t.tokens.empty());
        EXPECT_TRUE(t.text.empty());
    }
}

TEST_F(QwenReplica, UnusableFoldersAreRefusedWithTheirReason)
{
    QTemporaryDir dir;
    const std::filesystem::path root = dir.path().toStdString();
    const auto copyOf = [&](Layout layout, const std::string& name) {
        const auto to = root / name;
        std::filesystem::copy(folder(layout), to);
        return to;
    };
    struct Case {
        std::string name;
        std::function<void(const std::filesystem::path&)> spoil;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"no-config", [](const auto& f) { std::filesystem::remove(f / "config.json"); }, "config.json"},
        {"no-weights", [](const auto& f) { std::filesystem::remove(f / "model.safetensors"); }, ".safetensors"},
        {"truncated",
            [](const auto& f) {
                std::filesystem::resize_file(f / "model.safetensors", std::filesystem::file_size(f / "model.safetensors") / 2);
            },
            "outside the file"},
        {"no-vocabulary", [](const auto& f) { std::filesystem::remove(f / "vocab.json"); }, "vocab.json"},
        {"other-model",
            [](const auto& f) {
                std::ofstream(f / "config.json") << R"({"text_config":{"hidden_size":64},"audio_config":{}})";
            },
            "does not describe"},
    };
    for (const Case& c : cases) {
        const auto f = copyOf(Layout::Mlx4Bit, c.name);
        c.spoil(f);
        try {
            QwenRuntime::Model::load(f, {.threads = 1});
            ADD_FAILURE() << c.name << " loaded";
        } catch (const QwenRuntime::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.name << ": " << e.what();
        }
    }
}
