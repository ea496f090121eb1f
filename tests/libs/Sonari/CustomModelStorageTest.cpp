#include "Sonari/AnyVoiceModel.h"
#include "Sonari/VoiceEngines/Errors.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"
#include "WhisperRuntimeTestSupport/ScriptedModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Sonari;

namespace {

const QString idA = QStringLiteral("custom-0a1b2c3d-0000-4000-8000-00000000000a");
const QString idB = QStringLiteral("custom-0a1b2c3d-0000-4000-8000-00000000000b");

class CustomModelStorageTest : public ::testing::Test {
protected:
    void SetUp() override { Brelin::ModelStorage::setApplicationSupportDirectory(m_support.path()); }
    void TearDown() override { Brelin::ModelStorage::setApplicationSupportDirectory({}); }

    QString listPath() const { return Brelin::ModelStorage::path("custom-models.json"); }
    QByteArray listBytes() const
    {
        QFile file(listPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeList(const QByteArray& bytes) const
    {
        QFile file(listPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static CustomGgmlVoiceModel model(const QString& id, const QString& name, const QString& language = "English")
    {
        return CustomGgmlVoiceModel(id, name, 12, id + ".bin", language);
    }

    QTemporaryDir m_support;
};

TEST_F(CustomModelStorageTest, SavingWritesOneLineWithTheFiveKeysAndEscapedSlashes)
{
    EXPECT_TRUE(CustomModelStorage::loadAll().isEmpty());
    CustomModelStorage::save(model(idA, "Meetings / Zoë"));

    const QByteArray bytes = listBytes();
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_TRUE(bytes.contains("Meetings \\/ Zo\xc3\xab")) << bytes.toStdString();
    const QJsonArray array = QJsonDocument::fromJson(bytes).array();
    ASSERT_EQ(array.size(), 1);
    QStringList keys = array[0].toObject().keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"filename", "id", "languageRawValue", "name", "sizeInMB"}));

    const QList<CustomGgmlVoiceModel> loaded = CustomModelStorage::loadAll();
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].name(), "Meetings / Zoë");
    EXPECT_EQ(loaded[0].supportedLanguages(), QList<VoiceLanguage>{VoiceLanguage::en});
}

TEST_F(CustomModelStorageTest, SavingAnIdAgainKeepsOneEntryAtTheEnd)
{
    CustomModelStorage::save(model(idA, "First"));
    CustomModelStorage::save(model(idB, "Second"));
    CustomModelStorage::save(model(idA, "First, renamed"));
    const QList<CustomGgmlVoiceModel> loaded = CustomModelStorage::loadAll();
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded[0].id(), idB);
    EXPECT_EQ(loaded[1].name(), "First, renamed");
}

TEST_F(CustomModelStorageTest, OlderRecordsReadTheirLanguageCode)
{
    const struct {
        const char* languageKeys;
        const char* rawValue;
    } cases[] = {
        {R"("languageCode":"de")", "German"},
        {R"("languageCode":"en")", "English"},
        {R"("languageCode":"auto")", "Various"},
        {R"("languageCode":"xx")", "Various"},
        {"", "Various"},
        {R"("languageRawValue":"French","languageCode":"de")", "French"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.languageKeys);
        const QByteArray record = QByteArray(R"([{"id":")") + idA.toUtf8() + R"(","name":"Old","sizeInMB":3,)"
            + R"("filename":")" + idA.toUtf8() + R"(.bin")" + (*c.languageKeys ? QByteArray(",") : QByteArray())
            + c.languageKeys + "}]";
        writeList(record);
        const QList<CustomGgmlVoiceModel> loaded = CustomModelStorage::loadAll();
        ASSERT_EQ(loaded.size(), 1);
        EXPECT_EQ(loaded[0].languageRawValue(), c.rawValue);
        // Written back, only the new key remains.
        const QJsonObject encoded = loaded[0].encode();
        EXPECT_FALSE(encoded.contains("languageCode"));
        EXPECT_EQ(encoded.value("languageRawValue").toString(), c.rawValue);
    }
}

TEST_F(CustomModelStorageTest, AnUnreadableListLoadsEmptyAndIsKeptBeforeTheNextSave)
{
    const QList<QByteArray> unreadable{
        "not json",
        R"([{"id":")" + idA.toUtf8() + R"(","name":"No size","filename":")" + idA.toUtf8() + R"(.bin"}])",
        // A file name the import never makes: removal would delete it.
        R"([{"id":")" + idA.toUtf8() + R"(","name":"Sneaky","sizeInMB":1,"filename":"..\/..\/settings.json"}])",
        R"([{"id":")" + idA.toUtf8() + R"(","name":"Sneaky","sizeInMB":1,"filename":"custom-models.json"}])",
    };
    for (const QByteArray& content : unreadable) {
        SCOPED_TRACE(content.toStdString());
        QFile::remove(listPath() + ".backup");
        writeList(content);
        EXPECT_TRUE(CustomModelStorage::loadAll().isEmpty());
        CustomModelStorage::save(model(idB, "New"));
        EXPECT_EQ(CustomModelStorage::loadAll().size(), 1);
        QFile backup(listPath() + ".backup");
        ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_EQ(backup.readAll(), content);
    }
}

TEST_F(CustomModelStorageTest, RemovingDeletesTheModelFileThenItsEntry)
{
    CustomModelStorage::save(model(idA, "Keep"));
    CustomModelStorage::save(model(idB, "Drop"));
    writeFile(Brelin::ModelStorage::path(idA + ".bin"), "a");
    writeFile(Brelin::ModelStorage::path(idB + ".bin"), "b");

    CustomModelStorage::remove(idB);
    EXPECT_FALSE(Brelin::ModelStorage::exists(idB + ".bin"));
    EXPECT_TRUE(Brelin::ModelStorage::exists(idA + ".bin"));
    ASSERT_EQ(CustomModelStorage::loadAll().size(), 1);

    // Not listed: nothing changes; already without its file: still removed.
    CustomModelStorage::remove(idB);
    QFile::remove(Brelin::ModelStorage::path(idA + ".bin"));
    CustomModelStorage::remove(idA);
    EXPECT_TRUE(CustomModelStorage::loadAll().isEmpty());
}

TEST_F(CustomModelStorageTest, AnErasedModelWhoseFileIsGoneReadsAsACloudModel)
{
    const CustomGgmlVoiceModel custom = model(idA, "Gone");
    EXPECT_FALSE(custom.isCloudModel());
    EXPECT_TRUE(AnyVoiceModel(custom).isCloudModel());
    writeFile(Brelin::ModelStorage::path(idA + ".bin"), "x");
    EXPECT_FALSE(AnyVoiceModel(custom).isCloudModel());
}

TEST_F(CustomModelStorageTest, ImportRefusesDuplicatesSmallFilesAndFilesTheRuntimeCannotLoad)
{
    QTemporaryDir picked;
    CustomModelStorage::save(model(idA, "my model"));
    const auto importKind = [](const QString& path, const QString& name) {
        try {
            CustomGgmlVoiceModel::importModel(path, name, VoiceLanguage::en);
        } catch (const CustomGgmlVoiceModel::ImportError& error) {
            return std::optional(error.kind());
        }
        return std::optional<CustomGgmlVoiceModel::ImportError::Case>();
    };
    writeFile(picked.filePath("small.bin"), QByteArray(1'000'000, 'x'));
    writeFile(picked.filePath("junk.bin"), QByteArray(1'000'001, 'x'));
    const QStringList before = QDir(Brelin::ModelStorage::modelsDirectory()).entryList(QDir::Files);

    EXPECT_EQ(
        importKind(picked.filePath("junk.bin"), "My Model"), CustomGgmlVoiceModel::ImportError::Case::duplicateModel);
    EXPECT_EQ(importKind(picked.filePath("small.bin"), "Small"), CustomGgmlVoiceModel::ImportError::Case::fileTooSmall);
    EXPECT_EQ(importKind(picked.filePath("junk.bin"), "Junk"), CustomGgmlVoiceModel::ImportError::Case::invalidModel);
    EXPECT_EQ(QDir(Brelin::ModelStorage::modelsDirectory()).entryList(QDir::Files), before);
}

TEST_F(CustomModelStorageTest, AnImportedModelIsCopiedValidatedAndRunsOnTheWhisperEngine)
{
    QTemporaryDir picked;
    // Its full-size vocabulary puts it above the import's size floor.
    const std::vector<std::uint8_t> bytes = ScriptedModel::build(ScriptedModel::standardScript());
    ASSERT_GT(bytes.size(), 1'000'000u);
    writeFile(
        picked.filePath("mine.bin"), QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));

    CustomGgmlVoiceModel imported = [&] {
        try {
            return CustomGgmlVoiceModel::importModel(picked.filePath("mine.bin"), "Mine", VoiceLanguage::de);
        } catch (const Core::Error& error) {
            ADD_FAILURE() << error.userMessage().toStdString();
            throw;
        }
    }();
    EXPECT_TRUE(CustomGgmlVoiceModel::isValidId(imported.id()));
    EXPECT_EQ(imported.filename(), imported.id() + ".bin");
    EXPECT_EQ(imported.sizeInMB(), std::int64_t(bytes.size() / 1'048'576));
    EXPECT_TRUE(imported.isDownloaded());
    EXPECT_TRUE(imported.isLanguageSpecific());
    EXPECT_NO_THROW(imported.engine(VoiceLanguage::de, VoiceEngines::Config{}));
    imported.remove();
    EXPECT_FALSE(imported.isDownloaded());
}

} // namespace
