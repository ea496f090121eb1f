#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sonari;

namespace {

// Every catalogue test gets its own support folder (and so models folder)
// and no installed models.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_support.isValid());
        Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path());
        GgmlVoiceModel::setBundleDirectory(m_installed.path());
        GgmlVoiceModel::setRepositoryAddress({});
    }
    void TearDown() override
    {
        Brelin::ModelStorage::setApplicationSupportDirectory({});
        GgmlVoiceModel::setBundleDirectory({});
        GgmlVoiceModel::setRepositoryAddress({});
    }

    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }

    QString modelsFolder() const { return Brelin::ModelStorage::modelsDirectory(); }

    QTemporaryDir m_support;
    QTemporaryDir m_installed;
};

struct WhisperRow {
    const char* id;
    const char* name;
    const char* description;
    std::int64_t size;
    VoiceLanguage::Case language;
    const char* downloadFile;
    const char* localFile;
};

// The whisper rows, in catalogue order.
const WhisperRow whisperRows[] = {
    {"tiny-ggml", "Whisper (Tiny)", "Very fast with poor accuracy", 75, VoiceLanguage::various, "ggml-tiny.bin",
        "tiny-ggml.various.bin"},
    {"base-ggml", "Whisper (Base)", "Fast with decent accuracy", 150, VoiceLanguage::various, "ggml-base.bin",
        "base-ggml.various.bin"},
    {"small-ggml", "Whisper (Small)", "Normal speed with ok accuracy", 500, VoiceLanguage::various, "ggml-small.bin",
        "small-ggml.various.bin"},
    {"large-v3-turbo-ggml", "Whisper (Large v3 Turbo)", "Slow with amazing accuracy", 1600, VoiceLanguage::various,
        "ggml-large-v3-turbo.bin", "large-v3-turbo-ggml.various.bin"},
    {"large-v3-turbo-q8-ggml", "Whisper (Large v3 Turbo Q8)", "Faster than Large V3 Turbo with similar accuracy", 870,
        VoiceLanguage::various, "ggml-large-v3-turbo-q8_0.bin", "large-v3-turbo-q8-ggml.various.bin"},
    {"base-ggml.en", "Whisper (Base)", "Fast with decent accuracy", 150, VoiceLanguage::en, "ggml-base.en.bin",
        "base-ggml.en.bin"},
    {"small-ggml.en", "Whisper (Small)", "Normal speed with ok accuracy", 500, VoiceLanguage::en, "ggml-small.en.bin",
        "small-ggml.en.bin"},
    {"distil-large-v35-ggml.en", "Whisper (Distil Large v3.5)", "Faster than Large V3 with similar accuracy", 1500,
        VoiceLanguage::en, "ggml-distil-large-v3.5.en.bin", "distil-large-v35-ggml.en.bin"},
    {"large-v3-turbo-ggml.de", "Whisper (Large v3 Turbo) German", "Slow with amazing accuracy", 1500, VoiceLanguage::de,
        "ggml-large-v3-turbo.de.bin", "large-v3-turbo-ggml.de.bin"},
    {"large-v3-turbo-ggml.ru", "Whisper (Large v3 Turbo) Russian", "Slow with amazing accuracy", 1500,
        VoiceLanguage::ru, "ggml-large-v3-turbo.ru.bin", "large-v3-turbo-ggml.ru.bin"},
    {"large-v3-turbo-ggml.zh", "Whisper (Large v3 Turbo) Chinese", "Slow with amazing accuracy", 1500,
        VoiceLanguage::zh, "ggml-large-v3-turbo.zh.bin", "large-v3-turbo-ggml.zh.bin"},
    {"large-v3-turbo-ggml.iw", "Whisper (Large v3 Turbo) Hebrew", "Slow with amazing accuracy", 3000, VoiceLanguage::iw,
        "ggml-large-v3-turbo.iw.bin", "large-v3-turbo-ggml.iw.bin"},
    {"large-v3-ggml.fr", "Whisper (Large v3) French", "Very slow with amazing accuracy", 3000, VoiceLanguage::fr,
        "ggml-large-v3.fr.bin", "large-v3-ggml.fr.bin"},
    // Large v2 is "large-v2" at the repository but "large" in the id.
    {"large-ggml.no", "Whisper (Large v2) Norwegian", "Very slow with great accuracy", 3000, VoiceLanguage::no,
        "ggml-large-v2.no.bin", "large-ggml.no.bin"},
    // Japanese is "jp" at the repository but "ja" in the id and the file.
    {"medium-ggml.ja", "Whisper (Medium) Japanese", "Slow with good accuracy", 1500, VoiceLanguage::ja,
        "ggml-medium.jp.bin", "medium-ggml.ja.bin"},
};

TEST_F(CatalogueTest, WhisperRowsHaveTheirIdsNamesAndFiles)
{
    const QList<AnyVoiceModel> rows = VoiceModels::all();
    ASSERT_GE(rows.size(), 15);
    const QUrl repository = GgmlVoiceModel::defaultRepositoryAddress();
    for (int i = 0; i < 15; ++i) {
        const WhisperRow& expected = whisperRows[i];
        const AnyVoiceModel& row = rows[i];
        SCOPED_TRACE(expected.id);
        EXPECT_EQ(row.id(), QString::fromUtf8(expected.id));
        EXPECT_EQ(row.name(), QString::fromUtf8(expected.name));
        EXPECT_EQ(row.description(), QString::fromUtf8(expected.description));
        EXPECT_EQ(row.sizeInMB(), expected.size);
        EXPECT_EQ(row.supportedLanguages(), QList<VoiceLanguage>{expected.language});
        EXPECT_EQ(row.provider(), VoiceProvider::openAI);
        EXPECT_EQ(row.isBundled(), i == 0);
        EXPECT_TRUE(row.isDownloadable());
        EXPECT_TRUE(row.isCancellable());
        EXPECT_TRUE(row.supportsSpeakers());
        EXPECT_EQ(row.downloadURL(), repository.resolved(QUrl(QString::fromUtf8(expected.downloadFile))));
        EXPECT_EQ(row.localURL().toLocalFile(), QDir(modelsFolder()).filePath(QString::fromUtf8(expected.localFile)));
        EXPECT_FALSE(row.isDownloaded());
        EXPECT_FALSE(row.isCloudModel());
    }
}

TEST_F(CatalogueTest, OtherRowsFollowInOrder)
{
    QStringList ids;
    for (const AnyVoiceModel& row : VoiceModels::all())
        ids.append(row.id());
    QStringList expected{"parakeet-v3"};
    if (AppleTranscriptionVoiceModel::isInstalled())
        expected.append("apple-transcription-multilingual");
    expected.append({"openai-api-whisper-1", "openai-api-gpt-4o-transcribe", "openai-api-gpt-4o-mini-transcribe",
        "gemini-api-gemini-2.5-flash", "gemini-api-gemini-2.5-flash-lite", "gemini-api-gemini-2.5-pro",
        "gemini-api-gemini-2.0-flash", "groq-api-whisper-large-v3", "groq-api-whisper-large-v3-turbo",
        "deepgram-api-nova-3", "deepgram-api-nova-3-medical", "deepgram-api-nova-2", "deepgram-api-nova-2-meeting",
        "elevenlabs-api-scribe_v1", "elevenlabs-api-scribe_v2", "qwen-Qwen3-ASR-0.6B-4bit", "qwen-Qwen3-ASR-0.6B-bf16",
        "qwen-Qwen3-ASR-1.7B-4bit"});
    EXPECT_EQ(ids.mid(15), expected);
    // The two Deepgram entries outside the catalogue exist but are not rows.
    EXPECT_EQ(VoiceModels::deepgramNova3General().id(), "deepgram-api-nova-3-general");
    EXPECT_FALSE(VoiceModels::find("deepgram-api-nova-3-general").has_value());
    EXPECT_FALSE(VoiceModels::find("deepgram-api-nova-2-general").has_value());
}

TEST_F(CatalogueTest, AvailableLeavesOutTheBundledRowAndBundledIsTiny)
{
    const QList<AnyVoiceModel> all = VoiceModels::all();
    const QList<AnyVoiceModel> available = VoiceModels::available();
    EXPECT_EQ(available.size(), all.size() - 1);
    EXPECT_EQ(all.front().id(), "tiny-ggml");
    EXPECT_FALSE(available.contains(VoiceModels::tinyBundled()));
    EXPECT_EQ(available, all.mid(1));
    EXPECT_EQ(VoiceModels::bundled().id(), "tiny-ggml");
}

TEST_F(CatalogueTest, TheOfflineRecogniserIsOfferedOnlyWhenItsModelIsInstalled)
{
    QTemporaryDir fakeModel;
    AppleTranscriptionVoiceModel::setModelDirectory(fakeModel.path());
    EXPECT_FALSE(VoiceModels::find("apple-transcription-multilingual").has_value());

    ASSERT_TRUE(QDir(fakeModel.path()).mkdir("en-us"));
    touch(fakeModel.filePath("en-us.lm.bin"));
    touch(fakeModel.filePath("cmudict-en-us.dict"));
    const auto row = VoiceModels::find("apple-transcription-multilingual");
    AppleTranscriptionVoiceModel::setModelDirectory({});
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->supportedLanguages(), QList<VoiceLanguage>{VoiceLanguage::en});
    EXPECT_TRUE(row->isEnglishOnly());
    EXPECT_TRUE(row->requiresFile());
    EXPECT_FALSE(row->isCloudModel());
}

TEST_F(CatalogueTest, TheBundledModelIsFoundAmongInstalledDataThenInTheModelsFolder)
{
    const AnyVoiceModel tiny = VoiceModels::bundled();
    EXPECT_FALSE(tiny.isDownloaded());
    // Absent, it downloads like the others.
    EXPECT_TRUE(tiny.isDownloadable());

    touch(QDir(modelsFolder()).filePath("tiny-ggml.various.bin"));
    EXPECT_TRUE(tiny.isDownloaded());
    EXPECT_EQ(tiny.localURL().toLocalFile(), QDir(modelsFolder()).filePath("tiny-ggml.various.bin"));

    touch(m_installed.filePath("tiny-ggml.various.bin"));
    EXPECT_EQ(tiny.localURL().toLocalFile(), m_installed.filePath("tiny-ggml.various.bin"));
    // Removing takes the downloaded copy only.
    tiny.remove();
    EXPECT_FALSE(QFile::exists(QDir(modelsFolder()).filePath("tiny-ggml.various.bin")));
    EXPECT_TRUE(QFile::exists(m_installed.filePath("tiny-ggml.various.bin")));
    EXPECT_TRUE(tiny.isDownloaded());
}

TEST_F(CatalogueTest, TheDownloadAddressFollowsTheRepositorySettingWhenAsked)
{
    QUrl setting("http://127.0.0.1:1/mirror");
    GgmlVoiceModel::setRepositoryAddress([&setting] { return setting; });
    const AnyVoiceModel model = VoiceModels::mediumJapanese();
    EXPECT_EQ(model.downloadURL(), QUrl("http://127.0.0.1:1/mirror/ggml-medium.jp.bin"));
    setting = QUrl("https://example.org/models/");
    EXPECT_EQ(model.downloadURL(), QUrl("https://example.org/models/ggml-medium.jp.bin"));
}

TEST_F(CatalogueTest, ErasedModelsCompareAndHashByIdAndStayCurrent)
{
    const AnyVoiceModel base = VoiceModels::baseMultilingual();
    const AnyVoiceModel again = VoiceModels::baseMultilingual();
    const AnyVoiceModel english = VoiceModels::baseEnglish();
    EXPECT_EQ(base, again);
    EXPECT_EQ(qHash(base), qHash(again));
    EXPECT_NE(base, english);
    EXPECT_EQ(base.name(), english.name());
    const QSet<AnyVoiceModel> set{base, again, english, AnyVoiceModel(base)};
    EXPECT_EQ(set.size(), 2);

    // Properties that look at the disk are asked again at each read.
    const QString file = QDir(modelsFolder()).filePath("base-ggml.various.bin");
    touch(file);
    EXPECT_TRUE(base.isDownloaded());
    QFile::remove(file);
    EXPECT_FALSE(base.isDownloaded());
    // Removing a model that was never downloaded succeeds.
    EXPECT_NO_THROW(base.remove());
}

TEST_F(CatalogueTest, SameVariantDifferentLanguagesLieInDifferentFiles)
{
    const GgmlVoiceModel turbo = VoiceModels::largeV3Turbo();
    const GgmlVoiceModel german = VoiceModels::largeV3TurboGerman();
    EXPECT_EQ(turbo.variant(), german.variant());
    EXPECT_NE(turbo.id(), german.id());
    EXPECT_EQ(turbo.filename(), "large-v3-turbo-ggml.various.bin");
    EXPECT_EQ(german.filename(), "large-v3-turbo-ggml.de.bin");
}

TEST_F(CatalogueTest, CloudRowsAnswerFixedValues)
{
    for (const AnyVoiceModel& row : VoiceModels::all()) {
        if (!row.isCloudModel())
            continue;
        SCOPED_TRACE(row.id().toStdString());
        EXPECT_EQ(row.supportedLanguages(), QList<VoiceLanguage>{VoiceLanguage::various});
        EXPECT_EQ(row.sizeInMB(), 0);
        EXPECT_FALSE(row.isDownloaded());
        EXPECT_TRUE(row.requiresFile());
        EXPECT_TRUE(row.isMultiLingual());
        EXPECT_EQ(row.localURL().toLocalFile(), "/dev/null");
        EXPECT_NO_THROW(row.remove());
    }
    EXPECT_TRUE(AnyVoiceModel(VoiceModels::openAIWhisper1()).supportsSpeakers());
    EXPECT_FALSE(AnyVoiceModel(VoiceModels::openAIGPT4oTranscribe()).supportsSpeakers());
    EXPECT_FALSE(AnyVoiceModel(VoiceModels::geminiPro2_5()).supportsSpeakers());
    EXPECT_EQ(VoiceModels::geminiPro2_5().id(), "gemini-api-gemini-2.5-pro");
    EXPECT_EQ(VoiceModels::elevenLabsScribe2().id(), "elevenlabs-api-scribe_v2");
    EXPECT_EQ(AnyVoiceModel(VoiceModels::openAIWhisper1()),
        AnyVoiceModel(OpenAIAPIVoiceModel(OpenAIAPIVoiceModel::Variant::whisper1, true)));
}

TEST(CloudVariants, AreReadFromExactRawValuesOnly)
{
    EXPECT_EQ(GroqAPIVoiceModel::variantFromRawValue(u"whisper-large-v3-turbo"),
        GroqAPIVoiceModel::Variant::whisperLargeV3Turbo);
    EXPECT_FALSE(GroqAPIVoiceModel::variantFromRawValue(u"WHISPER-LARGE-V3").has_value());
    EXPECT_FALSE(GroqAPIVoiceModel::variantFromRawValue(u"").has_value());
    EXPECT_EQ(
        DeepgramAPIVoiceModel::variantFromRawValue(u"nova-2-meeting"), DeepgramAPIVoiceModel::Variant::nova2Meeting);
    EXPECT_EQ(ParakeetVoiceModel::versionFromRawValue(u"v3"), ParakeetVoiceModel::Version::v3);
    EXPECT_FALSE(ParakeetVoiceModel::versionFromRawValue(u"V3").has_value());
    EXPECT_EQ(QwenVoiceModel::variantFromRawValue(u"Qwen3-ASR-1.7B-4bit"), QwenVoiceModel::Variant::asr17B_4bit);
    EXPECT_EQ(QwenVoiceModel::repoId(QwenVoiceModel::Variant::asr06B_bf16), "mlx-community/Qwen3-ASR-0.6B-bf16");
    EXPECT_TRUE(QwenVoiceModel::modelFolder(QwenVoiceModel::Variant::asr06B_bf16)
                    .endsWith("mlx-community_Qwen3-ASR-0.6B-bf16"));
}

TEST(ServiceKeys, EachCloudProviderHasItsAccount)
{
    EXPECT_EQ(serviceKeyAccount(VoiceProvider::openAICloud), "models.openai.apiKey");
    EXPECT_EQ(serviceKeyAccount(VoiceProvider::google), "models.gemini.apiKey");
    EXPECT_EQ(serviceKeyAccount(VoiceProvider::groq), "models.groq.apiKey");
    EXPECT_EQ(serviceKeyAccount(VoiceProvider::elevenLabs), "models.elevenlabs.apiKey");
    EXPECT_EQ(serviceKeyAccount(VoiceProvider::deepgram), "models.deepgram.apiKey");
    EXPECT_TRUE(serviceKeyAccount(VoiceProvider::openAI).isEmpty());
}

} // namespace
