/*
 * Checks the yes/no answers a voice model gives about itself: which languages it covers, whether
 * its engine wants a file or samples, and whether it is a cloud model. Most tests build a stub
 * with a chosen provider, language list and download flags, then ask the predicates it inherits
 * from VoiceModel. The last test puts the same questions to entries of the real catalogue through
 * AnyVoiceModel, with model storage pointed at a temporary directory that has to be reset
 * afterwards. Nothing is transcribed or downloaded.
 */
#include "Sonari/VoiceModels.h"

#include "Brelin/AnyDownloader.h"
#include "Brelin/ModelStorage.h"
#include "Sonari/VoiceEngines/AnyEngine.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sonari;

namespace {

// A model whose answers the test chooses.
class ChosenModel final : public VoiceModel {
public:
    // Both flags default to false, the one combination that the cloud test below expects to count
    // as a cloud model.
    ChosenModel(
        VoiceProvider provider, QList<VoiceLanguage> languages, bool downloadable = false, bool downloaded = false)
        : m_provider(provider)
        , m_languages(std::move(languages))
        , m_downloadable(downloadable)
        , m_downloaded(downloaded)
    {
    }
    QString id() const override { return QStringLiteral("chosen"); }
    VoiceProvider provider() const override { return m_provider; }
    QString name() const override { return {}; }
    QString description() const override { return {}; }
    QList<VoiceLanguage> supportedLanguages() const override { return m_languages; }
    std::int64_t sizeInMB() const override { return 0; }
    bool isBundled() const override { return false; }
    bool isDownloadable() const override { return m_downloadable; }
    bool isDownloaded() const override { return m_downloaded; }
    bool isCancellable() const override { return false; }
    QUrl downloadURL() const override { return {}; }
    QUrl localURL() const override { return {}; }
    Brelin::AnyDownloader downloader() const override { throw std::logic_error("unused"); }
    VoiceEngines::AnyEngine engine(VoiceLanguage, const VoiceEngines::Config&) const override
    {
        // Throws rather than returning an empty engine, so a predicate that tried to build one
        // would fail its test instead of passing unnoticed.
        throw std::logic_error("unused");
    }
    void remove() const override { }

private:
    VoiceProvider m_provider;
    QList<VoiceLanguage> m_languages;
    bool m_downloadable;
    bool m_downloaded;
};

struct LanguageCase {
    // Becomes the last part of the test's name through the lambda at the end of the suite, so it
    // has to be unique and made of letters and digits only, as GoogleTest demands.
    const char* label;
    QList<VoiceLanguage> languages;
    // At most one of the four is true in a row. A model without languages belongs to no group, so
    // all four are false there.
    bool multiLingual, englishOnly, languageSpecific, languageLimited;
};

class LanguagePredicates : public ::testing::TestWithParam<LanguageCase> { };

TEST_P(LanguagePredicates, ExcludeEachOther)
{
    const LanguageCase& c = GetParam();
    const ChosenModel model(VoiceProvider::openAI, c.languages);
    EXPECT_EQ(model.isMultiLingual(), c.multiLingual);
    EXPECT_EQ(model.isEnglishOnly(), c.englishOnly);
    EXPECT_EQ(model.isLanguageSpecific(), c.languageSpecific);
    EXPECT_EQ(model.isLanguageLimited(), c.languageLimited);
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguagePredicates,
    ::testing::Values(LanguageCase{"various", {VoiceLanguage::various}, true, false, false, false},
        LanguageCase{"englishAndVarious", {VoiceLanguage::en, VoiceLanguage::various}, true, false, false, false},
        LanguageCase{"english", {VoiceLanguage::en}, false, true, false, false},
        LanguageCase{"german", {VoiceLanguage::de}, false, false, true, false},
        // Only en and various are looked for: auto alone counts as one language.
        LanguageCase{"auto", {VoiceLanguage::auto_}, false, false, true, false},
        LanguageCase{"germanAndFrench", {VoiceLanguage::de, VoiceLanguage::fr}, false, false, false, true},
        LanguageCase{"none", {}, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Capabilities, ProvidersSplitIntoFileAndSampleEngines)
{
    // The flag says whether the provider's engine takes a file. The loop expects the samples
    // answer to be its exact opposite, so one column covers both predicates.
    const std::pair<VoiceProvider, bool> table[] = {
        {VoiceProvider::openAI, false},
        {VoiceProvider::openAICloud, true},
        {VoiceProvider::google, true},
        {VoiceProvider::apple, true},
        {VoiceProvider::parakeet, false},
        {VoiceProvider::groq, true},
        {VoiceProvider::elevenLabs, true},
        {VoiceProvider::deepgram, true},
        {VoiceProvider::qwen, false},
    };
    for (const auto& [provider, file] : table) {
        const ChosenModel model(provider, {VoiceLanguage::various});
        // Names the provider in a failure message, since the line number is the same for each row.
        SCOPED_TRACE(provider.rawValue().toStdString());
        EXPECT_EQ(model.requiresFile(), file);
        EXPECT_EQ(model.requiresSamples(), !file);
    }
}

TEST(Capabilities, ACloudModelIsNeitherDownloadableNorHere)
{
    // The language list stays empty because only the two download flags vary here. Either flag
    // alone is enough to make the answer false.
    EXPECT_TRUE(ChosenModel(VoiceProvider::openAI, {}, false, false).isCloudModel());
    EXPECT_FALSE(ChosenModel(VoiceProvider::openAI, {}, true, false).isCloudModel());
    EXPECT_FALSE(ChosenModel(VoiceProvider::openAI, {}, false, true).isCloudModel());
}

TEST(Capabilities, CatalogueRowsFallIntoTheirGroups)
{
    QTemporaryDir support;
    // The directory is one setting for the whole process. A fresh one keeps models already stored
    // on this machine from influencing the answers.
    Brelin::ModelStorage::setApplicationSupportDirectory(support.path());
    const auto check
        = [](const AnyVoiceModel& model, bool file, bool multi, bool english, bool specific, bool limited, bool cloud) {
              SCOPED_TRACE(model.id().toStdString());
              EXPECT_EQ(model.requiresFile(), file);
              EXPECT_EQ(model.isMultiLingual(), multi);
              EXPECT_EQ(model.isEnglishOnly(), english);
              EXPECT_EQ(model.isLanguageSpecific(), specific);
              EXPECT_EQ(model.isLanguageLimited(), limited);
              EXPECT_EQ(model.isCloudModel(), cloud);
          };
    // Exactly one of the four language flags is true in each call; only the Deepgram entry takes
    // files and counts as a cloud model.
    check(VoiceModels::largeV3TurboQ8(), false, true, false, false, false, false);
    check(VoiceModels::smallEnglish(), false, false, true, false, false, false);
    check(VoiceModels::largeV2Norwegian(), false, false, false, true, false, false);
    check(VoiceModels::parakeetV3(), false, false, false, false, true, false);
    check(VoiceModels::qwen3ASR06B4bit(), false, true, false, false, false, false);
    check(VoiceModels::deepgramNova2(), true, true, false, false, false, true);
    // An empty path takes the override back before the temporary directory is deleted, or later
    // tests in this process would look in a directory that is gone.
    Brelin::ModelStorage::setApplicationSupportDirectory({});
}

} // namespace
