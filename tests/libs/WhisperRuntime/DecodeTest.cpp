#include "WhisperRuntimeTestSupport/ScriptedModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace WR = WhisperRuntime;
namespace SM = ScriptedModel;

namespace {

struct Piece {
    std::string text;
    std::int64_t t0, t1;
    bool operator==(const Piece&) const = default;
};

void PrintTo(const Piece& p, std::ostream* os)
{
    *os << "\"" << p.text << "\" [" << p.t0 << ", " << p.t1 << "]";
}

// What the callbacks saw during a run.
struct Observed {
    std::vector<int> segmentCountAtCallback;
    std::vector<int> progress;
    int encoderAsked = 0;
    int stopAtEncoding = -1; // the encoding that is refused (0 = first)
};

class WhisperDecoding : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const auto bytes = SM::build(SM::standardScript());
        std::string error;
        model = WR::initFromBuffer(bytes.data(), bytes.size(), WR::contextDefaultParams(), &error);
        ASSERT_NE(model, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        WR::freeContext(model);
        model = nullptr;
    }

    void SetUp() override
    {
        state.reset(WR::initState(model));
        ASSERT_TRUE(state);
    }

    // The parameters the whisper engine uses: word segments with times.
    static WR::FullParams engineParams()
    {
        WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
        params.threadCount = 3;
        params.language = "de";
        params.tokenTimestamps = true;
        params.maxSegmentLength = 1;
        params.splitOnWord = true;
        params.suppressBlank = false;
        params.lengthPenalty = 0.0f;
        return params;
    }

    int run(WR::FullParams params, const std::vector<float>& samples, Observed* observed = nullptr)
    {
        Observed local;
        Observed& o = observed ? *observed : local;
        params.newSegmentUserData = params.progressUserData = params.encoderBeginUserData = &o;
        params.newSegmentCallback = [](WR::Context*, WR::State* s, int added, void* user) {
            auto& seen = *static_cast<Observed*>(user);
            EXPECT_GE(added, 1);
            seen.segmentCountAtCallback.push_back(WR::fullSegmentCount(s));
        };
        params.progressCallback = [](WR::Context*, WR::State*, int progress, void* user) {
            static_cast<Observed*>(user)->progress.push_back(progress);
        };
        params.encoderBeginCallback = [](WR::Context*, WR::State*, void* user) {
            auto& seen = *static_cast<Observed*>(user);
            return seen.encoderAsked++ != seen.stopAtEncoding;
        };
        return WR::fullWithState(model, state.get(), params, samples.data(), int(samples.size()));
    }

    std::vector<Piece> pieces() const
    {
        std::vector<Piece> result;
        for (int i = 0; i < WR::fullSegmentCount(state.get()); ++i)
            result.push_back({WR::fullSegmentText(state.get(), i), WR::fullSegmentT0(state.get(), i),
                WR::fullSegmentT1(state.get(), i)});
        return result;
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const Piece& p : pieces())
            result.push_back(p.text);
        return result;
    }

    // Times never go back and stay inside the audio.
    void expectOrderedWithin(std::int64_t audioEnd) const
    {
        std::int64_t previous = 0;
        for (const Piece& p : pieces()) {
            EXPECT_GE(p.t0, previous) << p.text;
            EXPECT_GE(p.t1, p.t0) << p.text;
            EXPECT_LE(p.t1, audioEnd) << p.text;
            previous = p.t1;
        }
    }

    static WR::Context* model;
    WR::StatePtr state;
};

WR::Context* WhisperDecoding::model = nullptr;

TEST_F(WhisperDecoding, EveryWordBecomesASegmentWithItsOwnTimes)
{
    const auto samples = SM::audio(6.0);
    Observed observed;
    ASSERT_EQ(run(engineParams(), samples, &observed), 0) << WR::stateError(state.get());

    // Two windows: the second starts at the last timestamp of the first, 3 s,
    // and ends with the audio.
    const std::vector<std::string> expected{
        " Hello", " wonderful", " world.", " Again", " Hello", " wonderful", " world.", " Again"};
    EXPECT_EQ(texts(), expected);
    expectOrderedWithin(600);
    const auto p = pieces();
    ASSERT_EQ(p.size(), 8u);
    EXPECT_GE(p[0].t0, 0);
    EXPECT_LE(p[2].t1, 150); // the first sentence ends at its timestamp
    EXPECT_GE(p[3].t0, 150);
    EXPECT_LE(p[3].t1, 300);
    EXPECT_GE(p[4].t0, 300);
    EXPECT_LE(p[7].t1, 600);
    for (const Piece& piece : p)
        EXPECT_GT(piece.t1, piece.t0) << piece.text;

    // Segments were handed over as they came, and progress ran to the end.
    ASSERT_FALSE(observed.segmentCountAtCallback.empty());
    EXPECT_TRUE(std::is_sorted(observed.segmentCountAtCallback.begin(), observed.segmentCountAtCallback.end()));
    EXPECT_EQ(observed.segmentCountAtCallback.back(), 8);
    EXPECT_LT(observed.segmentCountAtCallback.front(), 8);
    ASSERT_FALSE(observed.progress.empty());
    EXPECT_TRUE(std::is_sorted(observed.progress.begin(), observed.progress.end()));
    EXPECT_EQ(observed.progress.front(), 0);
    EXPECT_EQ(observed.progress.back(), 100);
    EXPECT_EQ(observed.encoderAsked, 2);

    const WR::Timings t = WR::timings(model, state.get());
    EXPECT_EQ(t.encodeCount, 2);
    EXPECT_EQ(t.fallbackCount, 0);
    EXPECT_GT(t.decodeCount, 0);
}

TEST_F(WhisperDecoding, RunsAreDeterministic)
{
    const auto samples = SM::audio(6.0);
    ASSERT_EQ(run(engineParams(), samples), 0);
    const auto first = pieces();
    std::vector<std::vector<WR::TokenData>> tokens;
    for (int i = 0; i < WR::fullSegmentCount(state.get()); ++i) {
        tokens.emplace_back();
        for (int k = 0; k < WR::fullTokenCount(state.get(), i); ++k)
            tokens.back().push_back(WR::fullTokenData(state.get(), i, k));
    }
    ASSERT_EQ(run(engineParams(), samples), 0);
    EXPECT_EQ(pieces(), first);
    for (int i = 0; i < WR::fullSegmentCount(state.get()); ++i)
        for (int k = 0; k < WR::fullTokenCount(state.get(), i); ++k) {
            const WR::TokenData a = tokens[std::size_t(i)][std::size_t(k)], b = WR::fullTokenData(state.get(), i, k);
            EXPECT_EQ(a.id, b.id);
            EXPECT_EQ(a.t0, b.t0);
            EXPECT_EQ(a.logProbability, b.logProbability);
        }
}

TEST_F(WhisperDecoding, SegmentsFollowTheTimestampsWithoutTokenTimes)
{
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    ASSERT_EQ(run(params, SM::audio(6.0)), 0);
    const std::vector<Piece> expected{{" Hello wonderful world.", 0, 150}, {" Again", 150, 300},
        {" Hello wonderful world.", 300, 450}, {" Again", 450, 599}};
    EXPECT_EQ(pieces(), expected);
    // The tokens of a segment run from its opening to its closing timestamp.
    ASSERT_EQ(WR::fullTokenCount(state.get(), 0), 8);
    EXPECT_EQ(WR::fullTokenData(state.get(), 0, 0).id, SM::timestamp(0.0));
    EXPECT_EQ(WR::fullTokenData(state.get(), 0, 1).id, SM::hello);
    EXPECT_EQ(WR::fullTokenData(state.get(), 0, 7).id, SM::timestamp(1.5));
    EXPECT_GT(WR::fullTokenData(state.get(), 0, 1).probability, 0.9f);
}

struct WrapCase {
    int maxLength;
    bool splitOnWord;
    std::vector<std::string> firstWindow;
};

void PrintTo(const WrapCase& c, std::ostream* os)
{
    *os << "max " << c.maxLength << (c.splitOnWord ? " words" : "");
}

class WhisperWrapping : public WhisperDecoding, public ::testing::WithParamInterface<WrapCase> { };

TEST_P(WhisperWrapping, CutsSegmentsAtTheLengthLimit)
{
    WR::FullParams params = engineParams();
    params.maxSegmentLength = GetParam().maxLength;
    params.splitOnWord = GetParam().splitOnWord;
    ASSERT_EQ(run(params, SM::audio(3.1)), 0);
    EXPECT_EQ(texts(), GetParam().firstWindow);
    expectOrderedWithin(310);
}

INSTANTIATE_TEST_SUITE_P(Limits, WhisperWrapping,
    ::testing::Values(WrapCase{1, true, {" Hello", " wonderful", " world.", " Again"}},
        WrapCase{1, false, {" Hello", " wonder", "ful", " world", ".", " Again"}},
        WrapCase{16, true, {" Hello wonderful", " world.", " Again"}},
        WrapCase{0, true, {" Hello wonderful world.", " Again"}}));

class WhisperBeamWidths : public WhisperDecoding, public ::testing::WithParamInterface<int> { };

TEST_P(WhisperBeamWidths, AnyWidthFindsTheGreedyText)
{
    // Callers pass the width as configured; one too small must not leave the
    // search without a single hypothesis.
    WR::FullParams params = engineParams();
    params.temperatureIncrement = 0.0f; // no sampled fallback to hide an empty search
    ASSERT_EQ(run(params, SM::audio(3.1)), 0);
    const auto greedy = texts();
    ASSERT_FALSE(greedy.empty());
    params.strategy = WR::SamplingStrategy::BeamSearch;
    params.beamSearch.beamSize = GetParam();
    ASSERT_EQ(run(params, SM::audio(3.1)), 0) << WR::stateError(state.get());
    EXPECT_EQ(texts(), greedy);
}

INSTANTIATE_TEST_SUITE_P(Widths, WhisperBeamWidths, ::testing::Values(-1, 0, 1, 3, 64));

struct BadSampleCase {
    const char* name;
    float value;
    double atSeconds;
};

void PrintTo(const BadSampleCase& c, std::ostream* os)
{
    *os << c.name << " at " << c.atSeconds << " s";
}

class WhisperBadSamples : public WhisperDecoding, public ::testing::WithParamInterface<BadSampleCase> { };

TEST_P(WhisperBadSamples, ASingleBadSampleLosesNoText)
{
    const auto clean = SM::audio(6.0);
    ASSERT_EQ(run(engineParams(), clean), 0);
    const auto expected = texts();
    ASSERT_EQ(expected.size(), 8u);

    auto samples = clean;
    samples[std::size_t(GetParam().atSeconds * WR::SampleRate)] = GetParam().value;
    Observed observed;
    ASSERT_EQ(run(engineParams(), samples, &observed), 0) << WR::stateError(state.get());
    EXPECT_EQ(texts(), expected);
    expectOrderedWithin(600);
    EXPECT_EQ(observed.progress.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(Samples, WhisperBadSamples,
    ::testing::Values(BadSampleCase{"NaN", std::numeric_limits<float>::quiet_NaN(), 1.0},
        BadSampleCase{"infinity", std::numeric_limits<float>::infinity(), 5.0},
        BadSampleCase{"minus infinity", -std::numeric_limits<float>::infinity(), 0.0},
        BadSampleCase{"huge", 1e20f, 2.0}, BadSampleCase{"minus huge", -std::numeric_limits<float>::max(), 4.0}));

TEST_F(WhisperDecoding, StopsWhenTheCheckSaysSo)
{
    Observed observed;
    observed.stopAtEncoding = 1; // the second window is refused
    ASSERT_EQ(run(engineParams(), SM::audio(6.0), &observed), 0);
    EXPECT_EQ(texts(), (std::vector<std::string>{" Hello", " wonderful", " world.", " Again"}));
    EXPECT_EQ(observed.encoderAsked, 2);
    EXPECT_EQ(WR::timings(model, state.get()).encodeCount, 1);
    ASSERT_FALSE(observed.progress.empty());
    EXPECT_LT(observed.progress.back(), 100);
}

TEST_F(WhisperDecoding, StoppingBeforeTheFirstWindowGivesNothingAndTheStateRunsAgain)
{
    Observed observed;
    observed.stopAtEncoding = 0;
    ASSERT_EQ(run(engineParams(), SM::audio(6.0), &observed), 0);
    EXPECT_EQ(WR::fullSegmentCount(state.get()), 0);
    EXPECT_EQ(WR::timings(model, state.get()).encodeCount, 0);

    ASSERT_EQ(run(engineParams(), SM::audio(6.0)), 0);
    EXPECT_EQ(WR::fullSegmentCount(state.get()), 8);
}

TEST_F(WhisperDecoding, DetectsTheLanguageForAuto)
{
    WR::FullParams params = engineParams();
    params.language = "auto";
    Observed observed;
    const auto samples = SM::audio(6.0);
    ASSERT_EQ(run(params, samples, &observed), 0);
    EXPECT_EQ(WR::fullLanguageId(state.get()), WR::languageId("de"));
    EXPECT_EQ(WR::fullSegmentCount(state.get()), 8);
    // The window encoded for detection is not encoded twice.
    EXPECT_EQ(observed.encoderAsked, 2);
    EXPECT_EQ(WR::timings(model, state.get()).encodeCount, 2);

    // Every language has its probability, and the detected one is the best.
    const std::vector<float> probabilities = WR::fullLanguageProbabilities(state.get());
    ASSERT_EQ(probabilities.size(), std::size_t(WR::languageMaxId() + 1));
    double sum = 0;
    for (float p : probabilities) {
        EXPECT_GE(p, 0.0f);
        sum += p;
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_EQ(
        std::max_element(probabilities.begin(), probabilities.end()) - probabilities.begin(), WR::languageId("de"));
    EXPECT_EQ(probabilities[std::size_t(WR::languageMaxId())], 0.0f); // a language this model lacks

    // The step on its own gives the same answer for the same window.
    WR::StatePtr fresh(WR::initState(model));
    ASSERT_EQ(WR::pcmToMel(model, fresh.get(), samples.data(), int(samples.size()), 2), 0);
    std::vector<float> alone;
    EXPECT_EQ(WR::detectLanguage(model, fresh.get(), 0, 2, &alone), WR::languageId("de"));
    ASSERT_EQ(alone.size(), probabilities.size());
    for (std::size_t i = 0; i < alone.size(); ++i)
        EXPECT_NEAR(alone[i], probabilities[i], 1e-5) << WR::languageCode(int(i));

    // A run given its language reports no probabilities.
    ASSERT_EQ(run(engineParams(), samples), 0);
    EXPECT_TRUE(WR::fullLanguageProbabilities(state.get()).empty());
}

TEST_F(WhisperDecoding, BeamSearchFindsTheSameText)
{
    WR::FullParams params = engineParams();
    params.strategy = WR::SamplingStrategy::BeamSearch;
    params.beamSearch.beamSize = 5;
    ASSERT_EQ(run(params, SM::audio(6.0)), 0);
    const auto beam = pieces();
    ASSERT_EQ(run(engineParams(), SM::audio(6.0)), 0);
    EXPECT_EQ(beam, pieces());
}

TEST_F(WhisperDecoding, WithoutTimestampsEachWindowIsOneSegment)
{
    // The no-timestamps token shifts the text by one position: position 3
    // says " Hello", 4 " wonder", 5 "ful", 6 " world", 7 "." then the
    // timestamps are suppressed and the text ends at position 13.
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    params.noTimestamps = true;
    ASSERT_EQ(run(params, SM::audio(7.0)), 0);
    const auto p = pieces();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].text.rfind(" Hello wonderful world.", 0), 0u) << p[0].text;
    EXPECT_EQ(p[0].t0, 0);
    EXPECT_EQ(p[0].t1, 699); // the window reaches past the audio, which ends first
}

TEST_F(WhisperDecoding, SingleSegmentKeepsTheWindowTogether)
{
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    params.singleSegment = true;
    ASSERT_EQ(run(params, SM::audio(7.0)), 0);
    const std::vector<Piece> expected{{" Hello wonderful world. Again", 0, 699}};
    EXPECT_EQ(pieces(), expected);
}

TEST_F(WhisperDecoding, OffsetAndDurationSelectThePartToTranscribe)
{
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    params.offsetMs = 2000;
    params.durationMs = 3000;
    Observed observed;
    ASSERT_EQ(run(params, SM::audio(6.0), &observed), 0);
    const std::vector<Piece> expected{{" Hello wonderful world.", 200, 350}, {" Again", 350, 500}};
    EXPECT_EQ(pieces(), expected);
    EXPECT_EQ(observed.progress.back(), 100);
}

TEST_F(WhisperDecoding, ShortAudioIsTranscribedWithinItsLength)
{
    ASSERT_EQ(run(engineParams(), SM::audio(0.6)), 0);
    EXPECT_FALSE(pieces().empty());
    expectOrderedWithin(60);
}

TEST_F(WhisperDecoding, EmptyAudioGivesNoSegments)
{
    Observed observed;
    ASSERT_EQ(run(engineParams(), {}, &observed), 0);
    EXPECT_EQ(WR::fullSegmentCount(state.get()), 0);
    EXPECT_EQ(observed.progress.back(), 100);
}

TEST_F(WhisperDecoding, InitialPromptConditionsTheDecoder)
{
    // "hi" is two byte tokens; with the previous-text marker before them
    // they move the start of the decoding from position 2 to 5, so the
    // decoder follows the script from there and says less.
    WR::FullParams params = engineParams();
    params.maxSegmentLength = 0;
    params.initialPrompt = "hi";
    ASSERT_EQ(run(params, SM::audio(3.1)), 0);
    const auto withPrompt = texts();
    params.initialPrompt.clear();
    ASSERT_EQ(run(params, SM::audio(3.1)), 0);
    EXPECT_NE(withPrompt, texts());
    EXPECT_EQ(WR::tokenize(model, "hi"), (std::vector<WR::Token>{'h', 'i'}));
}

TEST_F(WhisperDecoding, RejectsAnUnknownLanguageAndBadPromptTokens)
{
    WR::FullParams params = engineParams();
    params.language = "xx";
    EXPECT_LT(run(params, SM::audio(1.0)), 0);
    EXPECT_NE(WR::stateError(state.get()).find("Unknown language"), std::string::npos);

    params = engineParams();
    params.promptTokens = {SM::endOfText};
    EXPECT_LT(run(params, SM::audio(1.0)), 0);
    EXPECT_NE(WR::stateError(state.get()).find("prompt token"), std::string::npos);

    const float sample = 0.0f;
    EXPECT_LT(WR::fullWithState(model, state.get(), engineParams(), &sample, -1), 0);
}

TEST_F(WhisperDecoding, FallsBackToHigherTemperaturesWhenConfidenceIsLow)
{
    WR::FullParams params = engineParams();
    params.logProbThreshold = 0.5f; // no decoding is ever confident enough
    ASSERT_EQ(run(params, SM::audio(3.1)), 0);
    // 0.2, 0.4, 0.6, 0.8 and 1.0 were tried after 0; the peaked script still wins.
    EXPECT_EQ(WR::timings(model, state.get()).fallbackCount, 5);
    EXPECT_EQ(texts(), (std::vector<std::string>{" Hello", " wonderful", " world.", " Again"}));

    params.temperatureIncrement = 0.0f;
    WR::resetTimings(state.get());
    ASSERT_EQ(run(params, SM::audio(3.1)), 0);
    EXPECT_EQ(WR::timings(model, state.get()).fallbackCount, 0);
}

TEST_F(WhisperDecoding, ConditioningOnEarlierTextShiftsTheDecoder)
{
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    params.noContext = false;
    ASSERT_EQ(run(params, SM::audio(12.0)), 0);
    // The second window sees the first one's tokens before its own prompt,
    // so the script no longer lines up with it.
    const auto p = pieces();
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[0], (Piece{" Hello wonderful world.", 0, 150}));
    EXPECT_EQ(p[1], (Piece{" Again", 150, 300}));
    EXPECT_TRUE(p.size() == 2u || p[2] != (Piece{" Hello wonderful world.", 300, 450}));
}

class WhisperScriptedCases : public ::testing::Test {
protected:
    static WR::ContextPtr load(const std::vector<std::uint8_t>& bytes)
    {
        std::string error;
        WR::ContextPtr model(WR::initFromBuffer(bytes.data(), bytes.size(), WR::contextDefaultParams(), &error));
        EXPECT_TRUE(model) << error;
        return model;
    }
    static int transcribe(WR::Context* model, WR::State* state, const WR::FullParams& params, double seconds)
    {
        const auto samples = SM::audio(seconds);
        return WR::fullWithState(model, state, params, samples.data(), int(samples.size()));
    }
};

TEST_F(WhisperScriptedCases, BlankAndNonSpeechTokensAreSuppressedAsAsked)
{
    // Without timestamps the first word comes from position 3.
    for (const WR::Token first : {SM::endOfText, WR::Token('(')}) {
        auto model = load(SM::build({{3, first}, {4, SM::hello}, {5, SM::endOfText}}, SM::endOfText));
        WR::StatePtr state(WR::initState(model.get()));
        WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
        params.language = "de";
        params.noTimestamps = true;
        params.temperatureIncrement = 0.0f;
        params.suppressBlank = false;
        ASSERT_EQ(transcribe(model.get(), state.get(), params, 3.0), 0);
        if (first == SM::endOfText) {
            EXPECT_EQ(WR::fullSegmentCount(state.get()), 0); // the text ends before it starts
            params.suppressBlank = true;
        } else {
            ASSERT_EQ(WR::fullSegmentCount(state.get()), 1);
            EXPECT_EQ(std::string(WR::fullSegmentText(state.get(), 0)).substr(0, 1), "(");
            params.suppressNonSpeechTokens = true;
        }
        ASSERT_EQ(transcribe(model.get(), state.get(), params, 3.0), 0);
        ASSERT_EQ(WR::fullSegmentCount(state.get()), 1);
        const WR::TokenData firstToken = WR::fullTokenData(state.get(), 0, 0);
        EXPECT_NE(firstToken.id, first);
        EXPECT_LT(firstToken.id, SM::endOfText);
    }
}

struct SmallContextCase {
    int textContext;
    bool noTimestamps;
};

void PrintTo(const SmallContextCase& c, std::ostream* os)
{
    *os << "text context " << c.textContext << (c.noTimestamps ? " without timestamps" : "");
}

class WhisperSmallContexts : public WhisperScriptedCases, public ::testing::WithParamInterface<SmallContextCase> { };

TEST_P(WhisperSmallContexts, ALongPromptIsCutToFitTheTextContext)
{
    // Half the context of earlier text plus the marker and the task tokens
    // is more than the smallest contexts hold.
    auto model = load(SM::build(SM::standardScript(), SM::endOfText, {}, true, GetParam().textContext));
    ASSERT_TRUE(model);
    WR::StatePtr state(WR::initState(model.get()));
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    params.noTimestamps = GetParam().noTimestamps;
    params.initialPrompt = std::string(200, 'h');
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(transcribe(model.get(), state.get(), params, 3.0), 0) << WR::stateError(state.get());
        params.noContext = false; // the second run also carries the first one's text
    }
}

INSTANTIATE_TEST_SUITE_P(Contexts, WhisperSmallContexts,
    ::testing::Values(SmallContextCase{8, true}, SmallContextCase{8, false}, SmallContextCase{9, true},
        SmallContextCase{12, true}, SmallContextCase{SM::textContext, false}));

TEST_F(WhisperScriptedCases, RepetitiveTextFailsTheEntropyCheckAndFallsBack)
{
    // <|0.00|>, then " la" 40 times, then <|5.00|> and the end.
    SM::Script script{{2, SM::timestamp(0.0)}, {43, SM::timestamp(5.0)}, {44, SM::endOfText}};
    for (int p = 3; p < 43; ++p)
        script[p] = SM::la;
    auto model = load(SM::build(script, SM::endOfText, {}, true, 128));
    WR::StatePtr state(WR::initState(model.get()));
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    ASSERT_EQ(transcribe(model.get(), state.get(), params, 6.0), 0);
    EXPECT_EQ(WR::timings(model.get(), state.get()).fallbackCount, 5);

    params.entropyThreshold = 0.0f; // repetition allowed
    WR::resetTimings(state.get());
    ASSERT_EQ(transcribe(model.get(), state.get(), params, 6.0), 0);
    EXPECT_EQ(WR::timings(model.get(), state.get()).fallbackCount, 0);
    ASSERT_EQ(WR::fullSegmentCount(state.get()), 1);
    EXPECT_EQ(WR::fullSegmentT1(state.get(), 0), 500);
}

TEST_F(WhisperScriptedCases, AModelThatComputesNoNumbersFailsWithAnError)
{
    // Weights the loader cannot check without reading every value: a
    // matrix full of NaN makes every logit NaN.
    WhisperRuntimeTestSupport::RandomModelOptions options;
    options.shape = WhisperRuntimeTestSupport::ModelShape::testSized(32, 2, 1, 1);
    options.adjust = [](const std::string& name, const std::vector<std::int64_t>&, std::vector<float>& values) {
        if (name == "decoder.blocks.0.mlp.2.weight")
            std::fill(values.begin(), values.end(), std::numeric_limits<float>::quiet_NaN());
    };
    auto model = load(WhisperRuntimeTestSupport::makeRandomModel(options));
    WR::StatePtr state(WR::initState(model.get()));
    // An empty success would pass for silence.
    for (const auto strategy : {WR::SamplingStrategy::Greedy, WR::SamplingStrategy::BeamSearch}) {
        for (const char* language : {"auto", "en"}) {
            WR::FullParams params = WR::fullDefaultParams(strategy);
            params.language = language;
            params.tokenTimestamps = true;
            EXPECT_LT(transcribe(model.get(), state.get(), params, 2.0), 0) << language;
            EXPECT_NE(WR::stateError(state.get()).find("damaged"), std::string::npos) << WR::stateError(state.get());
            EXPECT_EQ(WR::fullSegmentCount(state.get()), 0);
        }
    }
}

TEST_F(WhisperScriptedCases, BeamHypothesesKeepTheirOwnCaches)
{
    // A decoder whose attention matters, with two places where two words are
    // equally likely, so that hypotheses part and are reordered.
    const SM::Script script{
        {3, SM::hello}, {4, SM::wonder}, {5, SM::ful}, {6, SM::world}, {7, SM::again}, {8, '.'}, {9, SM::endOfText}};
    const SM::Forks forks{{3, SM::again}, {5, SM::la}, {7, SM::hi}};
    auto model = load(SM::build(script, SM::endOfText, forks, false));
    WR::StatePtr state(WR::initState(model.get()));
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::BeamSearch);
    params.beamSearch.beamSize = 4;
    params.language = "de";
    params.noTimestamps = true;
    params.suppressBlank = false;
    params.temperatureIncrement = 0.0f;
    ASSERT_EQ(transcribe(model.get(), state.get(), params, 3.0), 0);
    ASSERT_EQ(WR::fullSegmentCount(state.get()), 1);
    std::vector<WR::TokenData> tokens;
    for (int k = 0; k < WR::fullTokenCount(state.get(), 0); ++k)
        tokens.push_back(WR::fullTokenData(state.get(), 0, k));
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_EQ(tokens.back().id, SM::endOfText);

    // Each probability the search recorded for the winner is the one its
    // own prefix gives when fed alone: no cache of another hypothesis leaked in.
    std::set<WR::Token> suppressed{WR::tokenNoTimestamps(model.get()), WR::tokenStartOfTranscript(model.get()),
        WR::tokenNoSpeech(model.get()), WR::tokenTranslate(model.get()), WR::tokenTranscribe(model.get()),
        WR::tokenPrevious(model.get()),
        WR::tokenPrevious(model.get()) - 1 /* start of a language-model text, right before it */};
    for (int l = 0; l <= WR::languageMaxId(); ++l)
        suppressed.insert(WR::tokenLanguage(model.get(), l));
    const int vocabulary = WR::modelInfo(model.get()).vocabularySize;
    for (WR::Token t = WR::tokenTimestampBegin(model.get()); t < vocabulary; ++t)
        suppressed.insert(t);

    WR::StatePtr fresh(WR::initState(model.get()));
    const auto samples = SM::audio(3.0);
    ASSERT_EQ(WR::pcmToMel(model.get(), fresh.get(), samples.data(), int(samples.size()), 2), 0);
    ASSERT_EQ(WR::encode(model.get(), fresh.get(), 0, 2), 0);
    std::vector<WR::Token> sequence{WR::tokenStartOfTranscript(model.get()), WR::tokenLanguage(model.get(), 2),
        WR::tokenTranscribe(model.get()), WR::tokenNoTimestamps(model.get())};
    ASSERT_EQ(WR::decode(model.get(), fresh.get(), sequence.data(), 4, 0, 2), 0);
    for (const WR::TokenData& token : tokens) {
        const float* logits = WR::logits(fresh.get());
        double maximum = -INFINITY, sum = 0;
        for (int v = 0; v < vocabulary; ++v)
            if (!suppressed.count(v))
                maximum = std::max(maximum, double(logits[v]));
        for (int v = 0; v < vocabulary; ++v)
            if (!suppressed.count(v))
                sum += std::exp(double(logits[v]) - maximum);
        const double expected = double(logits[token.id]) - maximum - std::log(sum);
        EXPECT_NEAR(token.logProbability, expected, 1e-4) << "token " << token.id;
        sequence.push_back(token.id);
        ASSERT_EQ(WR::decode(model.get(), fresh.get(), &token.id, 1, int(sequence.size()) - 1, 2), 0);
    }
}

class WhisperRepeatingModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // <|0.00|> then " la" for ever: the decoding never ends by itself.
        SM::Script script{{2, SM::timestamp(0.0)}};
        const auto bytes = SM::build(script, SM::la);
        model = WR::initFromBuffer(bytes.data(), bytes.size(), WR::contextDefaultParams(), nullptr);
        ASSERT_NE(model, nullptr);
    }
    static void TearDownTestSuite() { WR::freeContext(model); }
    static WR::Context* model;
};

WR::Context* WhisperRepeatingModel::model = nullptr;

class WhisperRepeatingWindows : public WhisperRepeatingModel, public ::testing::WithParamInterface<bool> { };

TEST_P(WhisperRepeatingWindows, AWindowThatFailsAtEveryTemperatureKeepsItsWords)
{
    // The decoding runs into the step limit at every temperature, with and
    // without timestamps; the words it found are still the window's text.
    WR::StatePtr state(WR::initState(model));
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    params.noTimestamps = GetParam();
    const auto samples = SM::audio(2.0);
    ASSERT_EQ(WR::fullWithState(model, state.get(), params, samples.data(), int(samples.size())), 0);
    EXPECT_EQ(WR::timings(model, state.get()).fallbackCount, 5);
    ASSERT_EQ(WR::fullSegmentCount(state.get()), 1);
    const std::string text = WR::fullSegmentText(state.get(), 0);
    EXPECT_GE(text.size(), 20 * std::string(" la").size());
    std::string repeated;
    while (repeated.size() < text.size())
        repeated += " la";
    EXPECT_EQ(text, repeated);
    EXPECT_EQ(WR::fullSegmentT0(state.get(), 0), 0);
    EXPECT_EQ(WR::fullSegmentT1(state.get(), 0), 199); // the window is done, to the end of the audio
}

INSTANTIATE_TEST_SUITE_P(Timestamps, WhisperRepeatingWindows, ::testing::Values(false, true),
    [](const auto& info) { return info.param ? "WithoutTimestamps" : "WithTimestamps"; });

struct AudioEndCase {
    const char* name;
    SM::Script script;
    bool noTimestamps;
    double seconds;
    std::vector<Piece> expected;
};

void PrintTo(const AudioEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class WhisperAudioEnds : public WhisperScriptedCases, public ::testing::WithParamInterface<AudioEndCase> { };

TEST_P(WhisperAudioEnds, TheLastWordsAreDecoded)
{
    const AudioEndCase& c = GetParam();
    auto model = load(SM::build(c.script));
    ASSERT_TRUE(model);
    WR::StatePtr state(WR::initState(model.get()));
    WR::FullParams params = WR::fullDefaultParams(WR::SamplingStrategy::Greedy);
    params.language = "de";
    params.noTimestamps = c.noTimestamps;
    ASSERT_EQ(transcribe(model.get(), state.get(), params, c.seconds), 0) << WR::stateError(state.get());
    std::vector<Piece> pieces;
    for (int i = 0; i < WR::fullSegmentCount(state.get()); ++i)
        pieces.push_back({WR::fullSegmentText(state.get(), i), WR::fullSegmentT0(state.get(), i),
            WR::fullSegmentT1(state.get(), i)});
    EXPECT_EQ(pieces, c.expected);
}

// Without timestamps the text starts at position 3, with them at 2.
INSTANTIATE_TEST_SUITE_P(Cases, WhisperAudioEnds,
    ::testing::Values(
        // 30.5 s: the half second after the first window has a word of its own.
        AudioEndCase{"a short remainder after a full window", {{3, SM::hello}}, true, 30.5,
            {{" Hello", 0, 3000}, {" Hello", 3000, 3049}}},
        // A timestamp 0.7 s before the end does not end the decoding there.
        AudioEndCase{"a word after a timestamp in the last second",
            {{2, SM::timestamp(0.0)}, {3, SM::hello}, {4, SM::timestamp(1.8)}, {5, SM::timestamp(1.8)}, {6, SM::again},
                {7, SM::timestamp(2.4)}},
            false, 2.5, {{" Hello", 0, 180}, {" Again", 180, 240}}},
        // Text closed by a single timestamp: the window is done, and the next
        // one starts after it rather than at that timestamp.
        AudioEndCase{"a single timestamp ending", {{2, SM::timestamp(0.0)}, {3, SM::hello}, {4, SM::timestamp(1.0)}},
            false, 31.0, {{" Hello", 0, 100}, {" Hello", 3000, 3099}}}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

} // namespace
