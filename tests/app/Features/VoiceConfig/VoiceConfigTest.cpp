#include "FakeKeyStore.h"

#include "Models/VoiceConfig/Settings.h"
#include "Models/VoiceConfig/VoiceConfig.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "Sonari/CloudVoiceModels.h"
#include "Sonari/VoiceEngines/AnyEngine.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"
#include "TestSupport/MediaFixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <variant>

namespace {

using Config = Sonari::VoiceEngines::Config;
using Dorvel::SegmentsBuilder;

QString text(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// One option as a short text, so a whole list compares in one line.
QString describe(const Config::Option& option)
{
    return std::visit(
        [](const auto& o) -> QString {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, Config::ApiKey>)
                return QStringLiteral("apiKey=") + o.value;
            else if constexpr (std::is_same_v<T, Config::ApiKeyUnreadable>)
                return QStringLiteral("apiKeyUnreadable=") + o.reason;
            else if constexpr (std::is_same_v<T, Config::InitialPrompt>)
                return QStringLiteral("initialPrompt=[") + o.value + u']';
            else if constexpr (std::is_same_v<T, Config::MaxSegmentLength>)
                return QStringLiteral("maxSegmentLength=%1").arg(o.value);
            else if constexpr (std::is_same_v<T, Config::WordLevelTimestamps>)
                return QStringLiteral("wordLevelTimestamps=") + text(o.value);
            else if constexpr (std::is_same_v<T, Config::DecodingStrategy>)
                return QStringLiteral("decodingStrategy=") + o.value;
            else if constexpr (std::is_same_v<T, Config::BeamSize>)
                return QStringLiteral("beamSize=%1").arg(o.value);
            else if constexpr (std::is_same_v<T, Config::EntropyThreshold>)
                return QStringLiteral("entropyThreshold=%1").arg(o.value);
            else if constexpr (std::is_same_v<T, Config::FlashAttention>)
                return QStringLiteral("flashAttention=") + text(o.value);
            else if constexpr (std::is_same_v<T, Config::SegmentationStrategy>) {
                if (dynamic_cast<const SegmentsBuilder::SentenceStrategyFactory*>(o.value.get()))
                    return QStringLiteral("segmentation=sentence");
                if (const auto* paragraph = dynamic_cast<const SegmentsBuilder::ParagraphStrategyFactory*>(o.value.get()))
                    return QStringLiteral("segmentation=paragraph:%1").arg(paragraph->sentenceCount);
                return QStringLiteral("segmentation=?");
            } else
                return QStringLiteral("unexpected");
        },
        option);
}

// A root settings object over an in-memory store, with the keys in memory
// and the offline recogniser's model present or not.
class VoiceConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
        m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        m_store = SettingsStore::inMemory();
        installRecogniser(false);
    }
    void TearDown() override
    {
        KeyStore::replaceShared(std::move(m_previousKeys));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
            Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
    }

    void installRecogniser(bool installed)
    {
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(TestSupport::recogniserFolder(m_dir.path(), installed));
    }

    std::unique_ptr<Settings> makeSettings() { return std::make_unique<Settings>(SettingsSection::general, *m_store); }

    QStringList options(const Settings& settings, const Sonari::VoiceModel& model) const
    {
        QStringList texts;
        for (const Config::Option& option : VoiceConfig::toVoiceConfig(settings, model).options)
            texts << describe(option);
        return texts;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<KeyStore> m_previousKeys;
    std::unique_ptr<SettingsStore> m_store;
};

struct OptionsCase {
    const char* name;
    std::function<void(Settings&)> arrange;
    std::function<Sonari::AnyVoiceModel()> model;
    QStringList expected;
};

void PrintTo(const OptionsCase& c, std::ostream* out)
{
    *out << c.name;
}

class OptionsTable : public VoiceConfigTest, public ::testing::WithParamInterface<OptionsCase> { };

const QStringList defaultsTail{QStringLiteral("entropyThreshold=2.4"), QStringLiteral("flashAttention=true"),
    QStringLiteral("segmentation=sentence")};
const QString greedy = QStringLiteral("decodingStrategy=WHISPER_SAMPLING_GREEDY");

Sonari::AnyVoiceModel localWhisper()
{
    return Sonari::VoiceModels::baseMultilingual();
}

Sonari::AnyVoiceModel openAICloud()
{
    return Sonari::VoiceModels::openAIWhisper1();
}

const QString lockedKeyringReason
    = QStringLiteral("The system's key store could not be used (Cannot unlock the collection).");

std::unique_ptr<KeyStore> lockedKeyring()
{
    auto keys = std::make_unique<VoiceConfigTests::FakeKeyStore>();
    keys->readsFail = true;
    return keys;
}

TEST_P(OptionsTable, BuildsTheOptionsInOrder)
{
    auto settings = makeSettings();
    GetParam().arrange(*settings);
    EXPECT_EQ(options(*settings, GetParam().model()).join(QStringLiteral(" | ")).toStdString(),
        GetParam().expected.join(QStringLiteral(" | ")).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Settings, OptionsTable,
    ::testing::Values(OptionsCase{"Defaults", [](Settings&) {}, localWhisper, QStringList{greedy} + defaultsTail},
        OptionsCase{"ParagraphsOffTakeThreeSentences",
            [](Settings& s) {
                s.general()->setUnifySegmentsToParagraphs(false);
                s.general()->setSentencesPerSegment(5);
            },
            localWhisper,
            {greedy, QStringLiteral("entropyThreshold=2.4"), QStringLiteral("flashAttention=true"),
                QStringLiteral("segmentation=paragraph:3")}},
        OptionsCase{"SentenceCountIsTruncated", [](Settings& s) { s.general()->setSentencesPerSegment(2.7); },
            localWhisper,
            {greedy, QStringLiteral("entropyThreshold=2.4"), QStringLiteral("flashAttention=true"),
                QStringLiteral("segmentation=paragraph:2")}},
        OptionsCase{"WordTimestampsComeAfterTheLengthLimit",
            [](Settings& s) {
                s.general()->setWhisperLimitLengthOfSegments(true);
                s.general()->setWhisperMaxSegmentLength(300);
                s.general()->setWhisperWordLevelTimestamps(true);
            },
            localWhisper,
            QStringList{QStringLiteral("maxSegmentLength=300"), QStringLiteral("maxSegmentLength=1"),
                QStringLiteral("wordLevelTimestamps=true"), greedy}
                + defaultsTail},
        OptionsCase{"BeamSearchCarriesTheTruncatedBeamSize",
            [](Settings& s) {
                s.general()->setWhisperStrategy(QStringLiteral("WHISPER_SAMPLING_BEAM_SEARCH"));
                s.general()->setWhisperBeamSize(5.9);
            },
            localWhisper,
            QStringList{QStringLiteral("decodingStrategy=WHISPER_SAMPLING_BEAM_SEARCH"), QStringLiteral("beamSize=5")}
                + defaultsTail},
        OptionsCase{"GreedyHasNoBeamSize", [](Settings& s) { s.general()->setWhisperBeamSize(5.9); }, localWhisper,
            QStringList{greedy} + defaultsTail},
        OptionsCase{"APromptOfSpacesGoesUnchanged",
            [](Settings& s) { s.general()->setWhisperInitialPrompt(QStringLiteral("   ")); }, localWhisper,
            QStringList{QStringLiteral("initialPrompt=[   ]"), greedy} + defaultsTail},
        OptionsCase{
            "ACloudModelWithoutAKeyGetsNone", [](Settings&) {}, openAICloud, QStringList{greedy} + defaultsTail},
        OptionsCase{"ACloudModelGetsItsKeyFirst",
            [](Settings&) {
                KeyStore::shared().write(Sonari::serviceKeyAccount(Sonari::VoiceProvider::openAICloud),
                    QStringLiteral(" sk-test "));
            },
            openAICloud, QStringList{QStringLiteral("apiKey= sk-test "), greedy} + defaultsTail},
        OptionsCase{"ALockedKeyringGivesItsReasonInsteadOfAKey",
            [](Settings&) { KeyStore::replaceShared(lockedKeyring()); }, openAICloud,
            QStringList{QStringLiteral("apiKeyUnreadable=") + lockedKeyringReason, greedy} + defaultsTail},
        OptionsCase{"ALocalWhisperModelNeverGetsTheOpenAIKey",
            [](Settings&) {
                KeyStore::shared().write(
                    Sonari::serviceKeyAccount(Sonari::VoiceProvider::openAICloud), QStringLiteral("sk-test"));
            },
            localWhisper, QStringList{greedy} + defaultsTail}),
    [](const ::testing::TestParamInfo<OptionsCase>& info) { return std::string(info.param.name); });

TEST_F(VoiceConfigTest, ACloudEngineSaysWhenTheKeyringCouldNotBeReadRatherThanThatNoKeyIsSet)
{
    const struct {
        const char* name;
        bool locked;
        QString expected;
    } cases[] = {
        {"locked keyring", true,
            QStringLiteral("The API key for OpenAI could not be read from the keyring: ") + lockedKeyringReason},
        {"no key stored", false,
            QStringLiteral("No API key is set for OpenAI. Enter your key in the speech-model settings.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.locked)
            KeyStore::replaceShared(lockedKeyring());
        else
            KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
        const auto settings = makeSettings();
        const Sonari::AnyVoiceModel model = openAICloud();
        Core::Channel<Sonari::VoiceEngines::Event> run
            = model.engine(Sonari::VoiceLanguage::en, VoiceConfig::toVoiceConfig(*settings, model)).transcribe({0.1f});
        try {
            while (run.next()) { }
            ADD_FAILURE() << "the run did not fail";
        } catch (const Sonari::VoiceEngines::Errors& error) {
            EXPECT_EQ(error.userMessage(), c.expected);
        }
    }
}

QStringList ids(const QList<VoiceConfig::ModelSettingsPtr>& entries)
{
    QStringList texts;
    for (const auto& entry : entries)
        texts << entry->id();
    return texts;
}

TEST_F(VoiceConfigTest, AFreshInstallUsesTheOfflineRecogniserWhenItIsInstalled)
{
    installRecogniser(true);
    auto settings = makeSettings();
    EXPECT_EQ(settings->voiceConfig()->active()->id(), QStringLiteral("apple-transcription-multilingual"));
    // The start keeps what was stored: nothing.
    EXPECT_FALSE(m_store->stringValue(QStringLiteral("models.active")).has_value());
}

TEST_F(VoiceConfigTest, AFreshInstallWithoutTheRecogniserUsesTheShippedModel)
{
    auto settings = makeSettings();
    const auto& catalogue = *settings->voiceConfig();
    EXPECT_EQ(catalogue.active(), catalogue.bundledModel());
    EXPECT_EQ(catalogue.active()->id(), Sonari::VoiceModels::bundled().id());
    EXPECT_FALSE(ids(catalogue.allModels()).contains(QStringLiteral("apple-transcription-multilingual")));
}

TEST_F(VoiceConfigTest, TheStoredModelWinsAndAnUnknownOneFallsBackToTheDefaultModel)
{
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "recogniser installed" : "no recogniser");
        installRecogniser(installed);
        const QString fallback
            = installed ? QStringLiteral("apple-transcription-multilingual") : Sonari::VoiceModels::bundled().id();
        m_store->setString(QStringLiteral("models.active"), Sonari::VoiceModels::baseEnglish().id());
        EXPECT_EQ(makeSettings()->voiceConfig()->active()->id(), Sonari::VoiceModels::baseEnglish().id());

        m_store->setString(QStringLiteral("models.active"), QStringLiteral("gone-model"));
        auto settings = makeSettings();
        EXPECT_EQ(settings->voiceConfig()->active(), settings->voiceConfig()->defaultModel());
        EXPECT_EQ(settings->voiceConfig()->active()->id(), fallback);
        int flagged = 0;
        for (const auto& entry : settings->voiceConfig()->allModels())
            flagged += entry->isActive() ? 1 : 0;
        EXPECT_EQ(flagged, 1) << "the stand-in carries the one active flag";
        EXPECT_EQ(m_store->stringValue(QStringLiteral("models.active")), QStringLiteral("gone-model"));
    }
}

TEST_F(VoiceConfigTest, ActivatingLeavesExactlyOneActiveEntryAndStoresItsID)
{
    auto settings = makeSettings();
    VoiceConfig::Settings& catalogue = *settings->voiceConfig();
    const QList<VoiceConfig::ModelSettingsPtr> all = catalogue.allModels();
    const auto chosen = *std::find_if(
        all.cbegin(), all.cend(), [](const auto& e) { return e->id() == Sonari::VoiceModels::smallEnglish().id(); });
    catalogue.setActive(chosen);
    qsizetype activeCount = 0;
    for (const auto& entry : all)
        activeCount += entry->isActive() ? 1 : 0;
    EXPECT_EQ(activeCount, 1);
    EXPECT_EQ(catalogue.active(), chosen);
    EXPECT_EQ(m_store->stringValue(QStringLiteral("models.active")), chosen->id());

    // Two flags set at once read as the shipped model.
    catalogue.bundledModel()->activate();
    EXPECT_EQ(catalogue.active(), catalogue.bundledModel());
}

TEST_F(VoiceConfigTest, OnlyConfiguredCloudModelsAreOfferedAndTheyComeFirst)
{
    const QString deepgram = Sonari::VoiceModels::deepgramNova3().id();
    m_store->setString(QStringLiteral("models.cloud.configured"), QStringLiteral("[\"%1\"]").arg(deepgram));
    auto settings = makeSettings();
    EXPECT_EQ(ids(settings->voiceConfig()->cloudModels()), QStringList{deepgram});
    EXPECT_EQ(settings->voiceConfig()->allModels().constFirst()->id(), deepgram);
    EXPECT_GT(settings->voiceConfig()->allCloudModels().size(), 1);

    m_store->setString(QStringLiteral("models.cloud.configured"), QStringLiteral("{not a list"));
    EXPECT_TRUE(makeSettings()->voiceConfig()->cloudModels().isEmpty());
}

// Each local group lists the models that run here first, smallest first,
// and the ones that cannot run here after them.
TEST_F(VoiceConfigTest, LocalGroupsListWhatRunsHereFirstBySize)
{
    auto settings = makeSettings();
    QStringList last;
    for (const auto& group : {settings->voiceConfig()->localMultilingual(), settings->voiceConfig()->localEnglish(),
             settings->voiceConfig()->localOtherLanguages()}) {
        for (qsizetype i = 1; i < group.size(); ++i) {
            const auto& before = group.at(i - 1)->model();
            const auto& after = group.at(i)->model();
            EXPECT_TRUE(before.runsHere() || !after.runsHere()) << qPrintable(group.at(i)->id());
            if (before.runsHere() == after.runsHere())
                EXPECT_LE(group.at(i - 1)->size().mBytes, group.at(i)->size().mBytes) << qPrintable(group.at(i)->id());
        }
        for (const auto& entry : group) {
            if (!entry->model().runsHere())
                last << entry->id();
        }
    }
    EXPECT_FALSE(last.contains(QStringLiteral("parakeet-v3"))) << qPrintable(last.join(u' '));
    EXPECT_TRUE(last.contains(QStringLiteral("qwen-Qwen3-ASR-0.6B-4bit"))) << qPrintable(last.join(u' '));
    EXPECT_EQ(settings->voiceConfig()->localMultilingual().constFirst(), settings->voiceConfig()->bundledModel());
}

TEST(ModelSettingsText, DescribesProviderAndSize)
{
    EXPECT_EQ(VoiceConfig::ModelSettings::Size{1000}.description(), QStringLiteral("1000 Mb"));
    EXPECT_EQ(VoiceConfig::ModelSettings::Size{1001}.description(), QStringLiteral("1.0 Gb"));
    EXPECT_EQ(VoiceConfig::ModelSettings::Size{1624}.description(), QStringLiteral("1.6 Gb"));
    EXPECT_EQ(VoiceConfig::ModelSettings(Sonari::VoiceModels::openAIWhisper1()).description(),
        QStringLiteral("OpenAI \u2022 API"));
}

} // namespace
