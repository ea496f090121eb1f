#include "Features/VoiceConfig/Models/CloudModelSheetModel.h"
#include "Features/VoiceConfig/Models/CustomModelSheetModel.h"
#include "Models/VoiceConfig/Settings.h"
#include "Features/VoiceConfig/Models/VoiceModelsPage.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/SpeechModels/SpeechModels.h"
#include "Utilities/Extensions/AppInfo.h"
#include "Utilities/KeyStore/KeyStore.h"

#include "../../Models/Settings/UsageRecorder.h"

#include "Sonari/CloudServiceSettings.h"
#include "Sonari/GgmlVoiceModel.h"
#include "Sonari/VoiceModels.h"

#include "Brelin/ModelStorage.h"
#include "Brelin/NoOpDownloader.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/LoopbackHttpServer.h"
#include "TestSupport/WaitUntil.h"
#include "WhisperRuntimeTestSupport/ScriptedModel.h"

#include "FakeKeyStore.h"
#include "FakeVoiceModel.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMimeData>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <ostream>

namespace {

using namespace VoiceConfig;

// Counts the emissions of one signal.
struct Spy {
    template <typename Object, typename Signal> Spy(Object* object, Signal signal)
    {
        QObject::connect(object, signal, [this](auto&&...) { ++emitted; });
    }
    int count() const { return emitted; }
    int emitted = 0;
};
using Sonari::VoiceLanguage;
using Sonari::VoiceProvider;
using TestSupport::waitUntil;
using Service = Sonari::CloudServiceSettings::Service;

constexpr Service allServices[]
    = {Service::deepgram, Service::elevenLabs, Service::gemini, Service::groq, Service::openAI};
using namespace VoiceConfigTests;

QStringList idsOf(const QList<ModelSettingsPtr>& entries)
{
    QStringList list;
    for (const auto& entry : entries)
        list << entry->id();
    return list;
}

ModelSettingsPtr find(const QList<ModelSettingsPtr>& entries, const QString& id)
{
    for (const auto& entry : entries) {
        if (entry->id() == id)
            return entry;
    }
    return nullptr;
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(m_dir.filePath(QStringLiteral("no-recogniser")));
        m_store = SettingsStore::inMemory();
        const QString repository = m_server.url(QStringLiteral("/repo/"));
        Sonari::GgmlVoiceModel::setRepositoryAddress([repository] { return QUrl(repository); });
    }
    void TearDown() override
    {
        Sonari::GgmlVoiceModel::setRepositoryAddress({});
        Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
            Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
        AppInfo::setMain(std::nullopt);
    }

    std::unique_ptr<VoiceConfig::Settings> catalogue() { return std::make_unique<VoiceConfig::Settings>(*m_store, &m_keys); }

    ModelSettingsPtr entry(const VoiceConfig::Settings& settings, const QString& id)
    {
        QList<ModelSettingsPtr> all = settings.allModels() + settings.allCloudModels();
        return find(all, id);
    }

    QString modelPath(const QString& name) const { return QDir(Brelin::ModelStorage::modelsDirectory()).filePath(name); }

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsStore> m_store;
    InMemoryKeyStore m_keys;
    LoopbackHttpServer m_server;
    UsageRecorder m_usage;
};

struct DescriptionCase {
    Sonari::AnyVoiceModel model;
    QString expected;
};

TEST_F(CatalogueTest, EntryDescriptionsNameProviderAndSize)
{
    const QList<DescriptionCase> cases{
        {fake("a", VoiceProvider::openAI, {VoiceLanguage::en}, 75), QStringLiteral("OpenAI \u2022 75 Mb")},
        {fake("b", VoiceProvider::openAI, {VoiceLanguage::en}, 1000), QStringLiteral("OpenAI \u2022 1000 Mb")},
        {fake("c", VoiceProvider::openAI, {VoiceLanguage::en}, 1001), QStringLiteral("OpenAI \u2022 1.0 Gb")},
        {fake("d", VoiceProvider::openAI, {VoiceLanguage::en}, 1624), QStringLiteral("OpenAI \u2022 1.6 Gb")},
        {fake("e", VoiceProvider::openAICloud, {VoiceLanguage::en}, 0, false), QStringLiteral("OpenAI \u2022 API")},
        {fake("f", VoiceProvider::apple, {VoiceLanguage::en}, 0, false), QStringLiteral("PocketSphinx \u2022 On device")},
    };
    for (const DescriptionCase& c : cases)
        EXPECT_EQ(ModelSettings(c.model).description(), c.expected) << qPrintable(c.model.id());
}

TEST_F(CatalogueTest, ActivatingTheActiveEntryChangesNothingButReportsOnceAndNoDownloaderIsMadeForACloudModel)
{
    const int before = fakeDownloadersMade;
    ModelSettings cloud(fake("cloud", VoiceProvider::deepgram, {VoiceLanguage::various}, 0, false));
    EXPECT_EQ(fakeDownloadersMade, before);
    EXPECT_TRUE(cloud.reportsProgress());

    cloud.activate();
    m_usage.clear();
    Spy changed(&cloud, &ModelSettings::isActiveChanged);
    cloud.activate();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Settings_VoiceModel_changed"), {{"modelID", "cloud"}}}}));
}

TEST_F(CatalogueTest, AFixtureCatalogueIsGroupedSortedAndActivatesOneEntry)
{
    VoiceConfig::Settings::Catalogue fixture{
        .available =
            [] {
                return QList<Sonari::AnyVoiceModel>{
                    fake("big-multi", VoiceProvider::openAI, {VoiceLanguage::various}, 900),
                    fake("zeta", VoiceProvider::groq, {VoiceLanguage::various}, 0, false),
                    fake("pair", VoiceProvider::openAI, {VoiceLanguage::de, VoiceLanguage::fr}, 40),
                    fake("english", VoiceProvider::openAI, {VoiceLanguage::en}, 140),
                    fake("german", VoiceProvider::openAI, {VoiceLanguage::de}, 1500),
                    fake("alpha", VoiceProvider::deepgram, {VoiceLanguage::various}, 0, false),
                    fake("equal", VoiceProvider::openAI, {VoiceLanguage::various}, 75),
                };
            },
        .bundled = [] { return fake("tiny", VoiceProvider::openAI, {VoiceLanguage::various}, 75); },
        .imported = [] { return QList<Sonari::AnyVoiceModel>{}; },
    };
    m_store->setString(QStringLiteral("models.cloud.configured"), QStringLiteral(R"(["zeta","alpha"])"));
    VoiceConfig::Settings settings(*m_store, &m_keys, fixture);

    EXPECT_EQ(idsOf(settings.allCloudModels()), (QStringList{"alpha", "zeta"})) << "by name";
    EXPECT_EQ(idsOf(settings.cloudModels()), (QStringList{"alpha", "zeta"}));
    EXPECT_EQ(idsOf(settings.localMultilingual()), (QStringList{"pair", "tiny", "equal", "big-multi"}))
        << "by size, the shipped model first among equals";
    EXPECT_EQ(idsOf(settings.localEnglish()), QStringList{"english"});
    EXPECT_EQ(idsOf(settings.localOtherLanguages()), QStringList{"german"});
    EXPECT_EQ(settings.active()->id(), QStringLiteral("tiny"));
    EXPECT_TRUE(m_usage.reports().isEmpty()) << "the start choice is no change of the user's";

    Spy activeChanged(&settings, &VoiceConfig::Settings::activeChanged);
    settings.activate(find(settings.allModels(), QStringLiteral("german")));
    int flags = 0;
    for (const auto& e : settings.allModels())
        flags += e->isActive() ? 1 : 0;
    EXPECT_EQ(flags, 1);
    EXPECT_EQ(m_store->stringValue(QStringLiteral("models.active")), QStringLiteral("german"));
    EXPECT_EQ(activeChanged.count(), 1);
    EXPECT_EQ(m_usage.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Settings_VoiceModel_changed"), {{"modelID", "german"}}}}));
}

// A catalogue of one downloadable whisper model whose listed size is that of
// the scripted model the tests serve, beside a shipped model and one already
// here, which is active.
class DownloadTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        const std::vector<std::uint8_t> bytes = ScriptedModel::build(ScriptedModel::standardScript());
        m_model = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        const std::int64_t megabytes = std::max<std::int64_t>(1, std::llround(double(m_model.size()) / 1e6));
        m_settings = std::make_unique<VoiceConfig::Settings>(*m_store, &m_keys,
            VoiceConfig::Settings::Catalogue{
                .available =
                    [megabytes] {
                        return QList<Sonari::AnyVoiceModel>{
                            Sonari::GgmlVoiceModel(Sonari::GgmlVoiceModel::Variant::base, VoiceLanguage::en,
                                QStringLiteral("Whisper (Base)"), QStringLiteral("fixture"), megabytes, false,
                                QStringLiteral("ggml-base.en.bin")),
                            FakeModel(QStringLiteral("here"), VoiceProvider::openAI, QStringLiteral("Here"),
                                {VoiceLanguage::en}, 1, true, true, false),
                        };
                    },
                .bundled = [] { return fake("tiny", VoiceProvider::openAI, {VoiceLanguage::various}, 75); },
                .imported = [] { return QList<Sonari::AnyVoiceModel>{}; },
            });
        m_base = find(m_settings->allModels(), QStringLiteral("base-ggml.en"));
        ASSERT_TRUE(m_base);
        m_settings->activate(find(m_settings->allModels(), QStringLiteral("here")));
    }

    // Downloads the fixture model and waits for its failure.
    void downloadToFailure()
    {
        m_settings->download(m_base);
        ASSERT_TRUE(waitUntil([&] { return !m_base->downloadError().isEmpty(); }, std::chrono::seconds(30)));
        EXPECT_TRUE(m_base->download()->status().is(Quillon::Status::failed()));
    }

    QByteArray m_model;
    std::unique_ptr<VoiceConfig::Settings> m_settings;
    ModelSettingsPtr m_base;
};

TEST_F(DownloadTest, AWhisperModelDownloadsFromTheRepositoryWithProgressAndBecomesActive)
{
    // Pieces far enough apart that the download reports progress before it ends.
    m_server.route(QStringLiteral("/repo/ggml-base.en.bin"),
        {.body = m_model, .dripBytes = 512 * 1024, .dripInterval = std::chrono::milliseconds(20)});
    QList<double> fractions;
    QObject::connect(m_base->download(), &Quillon::Activity::progressChanged,
        [&] { fractions.append(m_base->download()->progress()); });

    m_settings->download(m_base);
    EXPECT_EQ(m_base->download()->description(), QStringLiteral("Downloading"));
    m_settings->download(m_base);
    ASSERT_TRUE(waitUntil([&] { return m_base->isDownloaded(); }, std::chrono::seconds(30)));

    EXPECT_EQ(m_server.requestCount(), 1) << "a second start while one runs is ignored";
    EXPECT_EQ(m_base->download()->description(), QStringLiteral("Done"));
    EXPECT_GE(fractions.size(), 2);
    EXPECT_TRUE(m_base->isActive());
    EXPECT_EQ(m_settings->active(), m_base);
    EXPECT_EQ(m_base->downloadError(), QString());
    EXPECT_TRUE(m_usage.reports().contains(
        UsageReport{QStringLiteral("App_Settings_voiceModel_downloaded"), {{"voiceModel", m_base->id()}}}));
}

struct RefusedCase {
    const char* name;
    // The answer, given the real model's bytes; none: no server listens.
    std::function<std::optional<LoopbackHttpServer::Route>(const QByteArray& model)> answer;
    QStringList said;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedDownload : public DownloadTest, public ::testing::WithParamInterface<RefusedCase> { };

TEST_P(RefusedDownload, NothingIsInstalledTheActiveModelStaysAndTheRowSaysWhy)
{
    const RefusedCase& c = GetParam();
    const QString file = modelPath(QStringLiteral("base-ggml.en.bin"));
    if (const std::optional<LoopbackHttpServer::Route> answer = c.answer(m_model)) {
        m_server.route(QStringLiteral("/repo/ggml-base.en.bin"), *answer);
    } else {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
        const QString repository = QStringLiteral("http://127.0.0.1:%1/repo/").arg(closed.serverPort());
        closed.close();
        Sonari::GgmlVoiceModel::setRepositoryAddress([repository] { return QUrl(repository); });
    }
    const ModelSettingsPtr before = m_settings->active();

    downloadToFailure();

    for (const QString& part : c.said)
        EXPECT_TRUE(m_base->downloadError().contains(part)) << qPrintable(m_base->downloadError());
    EXPECT_FALSE(m_base->isDownloaded());
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(QDir(Brelin::ModelStorage::modelsDirectory())
                    .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty())
        << "no partial file is left";
    EXPECT_EQ(m_settings->active(), before);
    EXPECT_EQ(m_store->stringValue(QStringLiteral("models.active")), QStringLiteral("here"));

    // A new attempt starts without the old complaint.
    m_server.route(QStringLiteral("/repo/ggml-base.en.bin"), {.body = m_model});
    Sonari::GgmlVoiceModel::setRepositoryAddress(
        [repository = m_server.url(QStringLiteral("/repo/"))] { return QUrl(repository); });
    m_settings->download(m_base);
    // "Done" shows as the last piece lands; the model is made active after.
    ASSERT_TRUE(waitUntil([&] { return m_settings->active() == m_base; }, std::chrono::seconds(30)));
    EXPECT_EQ(m_base->downloadError(), QString());
}

INSTANTIATE_TEST_SUITE_P(CatalogueTest, RefusedDownload,
    ::testing::Values(
        RefusedCase{"a_network_login_page",
            [](const QByteArray&) {
                return LoopbackHttpServer::Route{.body = "<html><body>Sign in to use this network</body></html>"};
            },
            // The repository here is one the test names, whose files the
            // catalogue's sizes do not describe: the loader refuses the page.
            {QStringLiteral("not a usable whisper model"), QStringLiteral("Check your connection")}},
        RefusedCase{"a_cut_file_without_a_length",
            [](const QByteArray& model) {
                return LoopbackHttpServer::Route{.body = model.left(model.size() * 9 / 10), .announceLength = false};
            },
            {QStringLiteral("not a usable whisper model"), QStringLiteral("Check your connection")}},
        RefusedCase{"noise_of_the_right_size",
            [](const QByteArray& model) { return LoopbackHttpServer::Route{.body = QByteArray(model.size(), 'w')}; },
            {QStringLiteral("not a usable whisper model")}},
        RefusedCase{"no_connection", [](const QByteArray&) { return std::optional<LoopbackHttpServer::Route>(); },
            {QStringLiteral("could not reach “127.0.0.1”"), QStringLiteral("Check your internet connection")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogueTest, AMissingFileFailsAndACancelledDownloadLeavesNothing)
{
    auto settings = catalogue();
    const ModelSettingsPtr english = entry(*settings, Sonari::VoiceModels::baseEnglish().id());
    settings->download(english);
    ASSERT_TRUE(waitUntil([&] { return english->download()->description() == QLatin1StringView("Failed"); }));
    EXPECT_FALSE(english->isDownloaded());
    EXPECT_FALSE(english->isActive());

    m_server.route(QStringLiteral("/repo/ggml-small.en.bin"),
        {.body = QByteArray(4 * 1024 * 1024, 's'), .dripBytes = 4096, .dripInterval = std::chrono::milliseconds(50)});
    const ModelSettingsPtr small = entry(*settings, Sonari::VoiceModels::smallEnglish().id());
    settings->download(small);
    ASSERT_TRUE(waitUntil([&] { return small->download()->progress() > 0; }));
    settings->cancel(small);
    TestSupport::processPendingEvents();
    ASSERT_TRUE(waitUntil([&] { return small->download()->description() == QLatin1StringView("Unknown"); }));
    TestSupport::processPendingEvents();
    EXPECT_EQ(small->download()->description(), QStringLiteral("Unknown"));
    EXPECT_FALSE(small->isDownloaded());
    EXPECT_TRUE(QDir(Brelin::ModelStorage::modelsDirectory()).entryList(QDir::Files).isEmpty());
}

TEST_F(CatalogueTest, RemovingTheActiveModelsFilesActivatesTheDefaultThenReports)
{
    QFile file(modelPath(QStringLiteral("base-ggml.en.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    m_store->setString(QStringLiteral("models.active"), Sonari::VoiceModels::baseEnglish().id());
    auto settings = catalogue();
    const ModelSettingsPtr base = entry(*settings, Sonari::VoiceModels::baseEnglish().id());
    ASSERT_TRUE(base->isActive());

    const UsageReport removed{QStringLiteral("App_Settings_voiceModel_removed"), {{"voiceModel", base->id()}}};
    bool filesGoneWhenReported = false;
    settings->remove(base);
    ASSERT_TRUE(waitUntil([&] {
        if (!m_usage.reports().contains(removed))
            return false;
        filesGoneWhenReported = !QFile::exists(modelPath(QStringLiteral("base-ggml.en.bin")));
        return true;
    }));
    EXPECT_TRUE(filesGoneWhenReported) << "reported only once the files are gone";
    EXPECT_FALSE(base->isDownloaded());
    EXPECT_EQ(settings->active(), settings->defaultModel());

    m_usage.clear();
    settings->remove(settings->bundledModel());
    TestSupport::processPendingEvents();
    EXPECT_TRUE(m_usage.reports().isEmpty());
}

TEST_F(CatalogueTest, CloudModelsAreConfiguredOnceAndRemovingTheActiveOneFallsBack)
{
    auto settings = catalogue();
    const ModelSettingsPtr nova = entry(*settings, Sonari::VoiceModels::deepgramNova3().id());
    settings->configureCloudModel(nova);
    settings->configureCloudModel(nova);
    EXPECT_EQ(m_store->stringValue(QStringLiteral("models.cloud.configured")), QStringLiteral("[\"%1\"]").arg(nova->id()));
    EXPECT_EQ(idsOf(settings->cloudModels()), QStringList{nova->id()});

    settings->activate(nova);
    settings->removeCloudModel(nova);
    EXPECT_TRUE(settings->cloudModels().isEmpty());
    EXPECT_EQ(settings->active(), settings->defaultModel());

    m_store->setString(QStringLiteral("models.cloud.configured"), QStringLiteral("[1,"));
    EXPECT_TRUE(settings->configuredCloudModels().isEmpty());
}

TEST_F(CatalogueTest, ImportChecksTheFileListsItAndCleansUpAFailedSave)
{
    QTemporaryDir picked;
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(picked.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return picked.filePath(name);
    };
    const std::vector<std::uint8_t> model = ScriptedModel::build(ScriptedModel::standardScript());
    const QString valid = write(QStringLiteral("mine.bin"),
        QByteArray(reinterpret_cast<const char*>(model.data()), qsizetype(model.size())));
    const QString small = write(QStringLiteral("small.bin"), QByteArray(999'999, 'x'));
    auto settings = catalogue();
    CustomModelSheetModel sheet(*settings);

    sheet.handleFileSelection({small});
    sheet.importModel();
    ASSERT_TRUE(waitUntil([&] { return !sheet.isImporting(); }));
    EXPECT_EQ(sheet.errorMessage(),
        QStringLiteral("Import failed: The file is too small to be a valid whisper model."));

    // A folder where the list of imports goes makes saving fail.
    QDir().mkpath(modelPath(QStringLiteral("custom-models.json")));
    std::optional<std::optional<QString>> failed;
    settings->importCustomModel(valid, QStringLiteral("Broken"), VoiceLanguage::en, [&](auto error) { failed = error; });
    ASSERT_TRUE(waitUntil([&] { return failed.has_value(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(failed->has_value());
    EXPECT_TRUE(QDir(Brelin::ModelStorage::modelsDirectory()).entryList({"custom-*.bin"}, QDir::Files).isEmpty());
    QDir(modelPath(QStringLiteral("custom-models.json"))).removeRecursively();

    Spy closed(&sheet, &CustomModelSheetModel::imported);
    sheet.handleFileSelection({valid});
    sheet.setModelName(QStringLiteral("Mine"));
    sheet.importModel();
    ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }, std::chrono::seconds(30)));
    const ModelSettingsPtr active = settings->active();
    EXPECT_TRUE(active->id().startsWith(QStringLiteral("custom-")));
    EXPECT_TRUE(QFile::exists(modelPath(active->id() + QStringLiteral(".bin"))));
    EXPECT_EQ(localRowState(*active), LocalRowState::imported);
    EXPECT_TRUE(find(settings->localMultilingual(), active->id())) << "the sheet's language is Multi-language";
}

TEST_F(CatalogueTest, LegacyKeysMoveIntoTheKeyStore)
{
    const QString groq = Sonari::serviceKeyAccount(VoiceProvider::groq);
    const QString openAI = Sonari::serviceKeyAccount(VoiceProvider::openAICloud);
    m_store->setString(QStringLiteral("models.groq.apiKey"), QStringLiteral("gsk-legacy"));
    m_store->setString(QStringLiteral("models.openai.apiKey"), QString());
    m_store->setString(QStringLiteral("models.deepgram.apiKey"), QStringLiteral("old-deepgram"));
    m_keys.write(Sonari::serviceKeyAccount(VoiceProvider::deepgram), QStringLiteral("current-deepgram"));

    auto settings = catalogue();
    EXPECT_EQ(settings->groqApiKey(), QStringLiteral("gsk-legacy"));
    EXPECT_EQ(m_keys.read(groq), QStringLiteral("gsk-legacy"));
    EXPECT_FALSE(m_keys.read(openAI).has_value()) << "an empty legacy value makes nothing";
    EXPECT_EQ(settings->deepgramApiKey(), QStringLiteral("current-deepgram")) << "an existing item wins";
    for (const char* key : {"models.groq.apiKey", "models.openai.apiKey", "models.deepgram.apiKey"})
        EXPECT_FALSE(m_store->contains(QLatin1StringView(key))) << key;

    FakeKeyStore locked;
    m_store->setString(QStringLiteral("models.elevenlabs.apiKey"), QStringLiteral("xi-legacy"));
    VoiceConfig::Settings kept(*m_store, &locked);
    EXPECT_EQ(m_store->stringValue(QStringLiteral("models.elevenlabs.apiKey")), QStringLiteral("xi-legacy"))
        << "a key that cannot move stays for the next start";
}

TEST_F(CatalogueTest, ClearingOneKeyKeepsTheOthers)
{
    const QList<VoiceProvider> providers = CloudModelSheetModel::providers();
    for (VoiceProvider provider : providers)
        m_keys.write(Sonari::serviceKeyAccount(provider), provider.rawValue() + QStringLiteral("-key"));
    auto settings = catalogue();
    Spy changed(settings.get(), &VoiceConfig::Settings::apiKeyChanged);
    settings->setApiKey(VoiceProvider::deepgram, QString());
    settings->flushKeys();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(m_keys.read(Sonari::serviceKeyAccount(VoiceProvider::deepgram)).has_value());
    EXPECT_EQ(settings->deepgramApiKey(), QString());
    for (VoiceProvider provider : providers) {
        if (provider != VoiceProvider::deepgram)
            EXPECT_EQ(m_keys.read(Sonari::serviceKeyAccount(provider)), provider.rawValue() + QStringLiteral("-key"));
    }
}

TEST_F(CatalogueTest, AKeyTheKeyringRefusesIsNotKeptAndTheReasonIsToldAtOnce)
{
    struct Case {
        const char* name;
        bool readsFail;
        QString reason;
    };
    const QList<Case> cases{
        {"no login collection", false, QStringLiteral("No login collection")},
        {"a locked keyring", true, QStringLiteral("Cannot unlock the collection")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeKeyStore keyring;
        keyring.readsFail = c.readsFail;
        VoiceConfig::Settings settings(*m_store, &keyring);
        Spy told(&settings, &VoiceConfig::Settings::keyStoreProblemChanged);

        settings.setApiKey(VoiceProvider::groq, QStringLiteral("gsk-typed-secret"));
        // Written a moment after the typing stops, as the sheet does.
        ASSERT_TRUE(waitUntil([&] {
            return settings.keyStoreProblem().value_or(QString()).startsWith(QStringLiteral("The key was not stored."));
        }));
        EXPECT_GE(told.count(), 1);
        EXPECT_TRUE(settings.keyStoreProblem()->contains(c.reason)) << qPrintable(*settings.keyStoreProblem());
        EXPECT_FALSE(settings.canStoreKeys());
        EXPECT_EQ(settings.groqApiKey(), QString()) << "the refused key is not kept";
        for (const QString& key : m_store->keys())
            EXPECT_FALSE(m_store->stringValue(key).value_or(QString()).contains(QStringLiteral("gsk-typed")))
                << "never in clear: " << qPrintable(key);

        // The keyring comes back: the next key is stored and the complaint goes.
        keyring.readsFail = false;
        keyring.writesFail = false;
        settings.setApiKey(VoiceProvider::groq, QStringLiteral("gsk-second"));
        settings.flushKeys();
        EXPECT_EQ(settings.keyStoreProblem(), std::nullopt);
        EXPECT_TRUE(settings.canStoreKeys());
        EXPECT_EQ(settings.groqApiKey(), QStringLiteral("gsk-second"));
    }
}

// The sheet's key test against the loopback server, each service's address
// pointed at it through the settings transcription reads them from.
class KeyTest : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        setServiceAddresses(m_server.url(QStringLiteral("/api")));
        m_settings = catalogue();
        m_sheet = std::make_unique<CloudModelSheetModel>(*m_settings, nullptr);
        m_sheet->setScheduler([this](std::chrono::milliseconds delay, std::function<void()> action) {
            EXPECT_EQ(delay, std::chrono::milliseconds(3000));
            m_timers.append(std::move(action));
        });
    }

    void TearDown() override
    {
        setServiceAddresses(QString());
        CatalogueTest::TearDown();
    }

    void setServiceAddresses(const QString& address, std::optional<Service> only = std::nullopt)
    {
        for (const Service service : allServices) {
            if (!only || service == *only)
                m_store->setString(Sonari::CloudServiceSettings::baseAddressKey(service), address);
        }
        SpeechModels::applyCloudServiceAddresses(*m_store);
    }

    void runTest()
    {
        const int before = m_server.requestCount();
        m_sheet->testAPIKey();
        ASSERT_EQ(m_sheet->testStatus(), CloudModelSheetModel::TestStatus::testing);
        ASSERT_TRUE(waitUntil([&] { return m_sheet->testStatus() != CloudModelSheetModel::TestStatus::testing; }));
        (void)before;
    }

    std::unique_ptr<VoiceConfig::Settings> m_settings;
    std::unique_ptr<CloudModelSheetModel> m_sheet;
    QList<std::function<void()>> m_timers;
};

TEST_F(KeyTest, OutcomesShowAndResetAfterTheirOwnTimer)
{
    m_sheet->setCurrentAPIKey(QStringLiteral("sk-secret-123"));
    struct Case {
        int status;
        CloudModelSheetModel::TestStatus expected;
        QString message;
    };
    const QList<Case> cases{
        {200, CloudModelSheetModel::TestStatus::success, {}},
        {401, CloudModelSheetModel::TestStatus::failed, QStringLiteral("Authentication failed (401). Check your API key.")},
        {403, CloudModelSheetModel::TestStatus::failed, QStringLiteral("Authentication failed (403). Check your API key.")},
        {204, CloudModelSheetModel::TestStatus::failed, QStringLiteral("HTTP 204")},
    };
    TestSupport::LogCapture log("orvanta");
    for (const Case& c : cases) {
        m_server.answerNext({.status = c.status, .reason = "X"});
        runTest();
        EXPECT_EQ(m_sheet->testStatus(), c.expected) << c.status;
        EXPECT_EQ(m_sheet->testMessage(), c.message) << c.status;
        ASSERT_FALSE(m_timers.isEmpty());
        m_timers.takeLast()();
        EXPECT_EQ(m_sheet->testStatus(), CloudModelSheetModel::TestStatus::idle);
    }

    // An older test's timer does not reset a newer outcome.
    m_server.answerNext({.status = 200});
    runTest();
    m_server.answerNext({.status = 401});
    runTest();
    m_timers.first()();
    EXPECT_EQ(m_sheet->testStatus(), CloudModelSheetModel::TestStatus::failed);
    m_timers.last()();
    EXPECT_EQ(m_sheet->testStatus(), CloudModelSheetModel::TestStatus::idle);
    for (const QString& line : log.messages())
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST_F(KeyTest, EachProviderSendsItsOwnHeaderAndPath)
{
    struct Case {
        VoiceProvider provider;
        QByteArray method;
        QByteArray path;
        QByteArray header;
        QByteArray value;
    };
    // ElevenLabs keys limited to speech to text can use only that endpoint.
    const QList<Case> cases{
        {VoiceProvider::openAICloud, "GET", "/api/v1/models", "Authorization", "Bearer k-1"},
        {VoiceProvider::google, "GET", "/api/v1beta/models", "x-goog-api-key", "k-1"},
        {VoiceProvider::groq, "GET", "/api/openai/v1/models", "Authorization", "Bearer k-1"},
        {VoiceProvider::deepgram, "GET", "/api/v1/projects", "Authorization", "Token k-1"},
        {VoiceProvider::elevenLabs, "POST", "/api/v1/speech-to-text", "xi-api-key", "k-1"},
    };
    for (const Case& c : cases) {
        m_sheet->setSelectedProvider(c.provider);
        m_sheet->setCurrentAPIKey(QStringLiteral("k-1"));
        m_server.answerNext({.status = 200});
        runTest();
        const auto& request = m_server.requests().constLast();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.header(c.header), c.value) << c.path.toStdString();
    }
    EXPECT_FALSE(CloudModelSheetModel::buildTestRequest(VoiceProvider::qwen, QStringLiteral("k")).has_value());
}

TEST_F(KeyTest, AClosedPortIsANetworkErrorAndPlainHttpElsewhereIsRefused)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    setServiceAddresses(QStringLiteral("http://127.0.0.1:%1").arg(port), Service::openAI);
    m_sheet->setCurrentAPIKey(QStringLiteral("k"));
    runTest();
    EXPECT_TRUE(m_sheet->testMessage().startsWith(QStringLiteral("Network error: "))) << m_sheet->testMessage().toStdString();

    // Refused as transcription refuses it: the key never leaves unencrypted.
    setServiceAddresses(QStringLiteral("http://example.org"), Service::openAI);
    const int before = m_server.requestCount();
    m_sheet->testAPIKey();
    EXPECT_EQ(m_sheet->testStatus(), CloudModelSheetModel::TestStatus::failed);
    EXPECT_TRUE(m_sheet->testMessage().startsWith(QStringLiteral("The address set for OpenAI (http://example.org)")))
        << m_sheet->testMessage().toStdString();
    EXPECT_EQ(m_server.requestCount(), before);
}

TEST_F(KeyTest, TheKeyTestReachesTheAddressTranscriptionUses)
{
    // Only the settings name the address; the application information
    // naming another is not followed.
    AppInfo::setMain(AppInfo(QJsonObject{{"OVDeepgramApiBase", "https://api.example.invalid"}}));
    setServiceAddresses(m_server.url(QStringLiteral("/elsewhere")), Service::deepgram);
    EXPECT_EQ(CloudModelSheetModel::providerApiBase(VoiceProvider::deepgram),
        Sonari::CloudServiceSettings::baseAddress(Service::deepgram));
    m_sheet->setSelectedProvider(VoiceProvider::deepgram);
    m_sheet->setCurrentAPIKey(QStringLiteral("k-2"));
    m_server.answerNext({.status = 200});
    runTest();
    EXPECT_EQ(m_sheet->testStatus(), CloudModelSheetModel::TestStatus::success);
    EXPECT_EQ(m_server.requests().constLast().target, "/elsewhere/v1/projects");
}

TEST_F(KeyTest, AnElevenLabsKeyWithoutAPermissionIsToldWhatItLacks)
{
    m_sheet->setSelectedProvider(VoiceProvider::elevenLabs);
    m_sheet->setCurrentAPIKey(QStringLiteral("xi-1"));
    struct Case {
        const char* name;
        LoopbackHttpServer::Route answer;
        CloudModelSheetModel::TestStatus expected;
        QString message;
    };
    const QList<Case> cases{
        {"the empty form refused after the key passed",
            {.status = 422, .reason = "Unprocessable Entity", .body = R"({"detail":[{"loc":["body","file"]}]})"},
            CloudModelSheetModel::TestStatus::success, {}},
        {"a key short of the permission",
            {.status = 401,
                .reason = "Unauthorized",
                .body = R"({"detail":{"status":"missing_permissions","message":"The API key you used is missing )"
                        R"(the permission speech_to_text to execute this operation."}})"},
            CloudModelSheetModel::TestStatus::failed,
            QStringLiteral("The key works but lacks the “speech_to_text” permission. Allow it for this key in your "
                           "ElevenLabs account.")},
        {"a permission answer naming none",
            {.status = 401, .reason = "Unauthorized", .body = R"({"detail":{"status":"missing_permissions"}})"},
            CloudModelSheetModel::TestStatus::failed,
            QStringLiteral("The key works but lacks a permission this needs. Check the key's permissions in your "
                           "ElevenLabs account.")},
        {"a wrong key",
            {.status = 401, .reason = "Unauthorized", .body = R"({"detail":{"status":"invalid_api_key"}})"},
            CloudModelSheetModel::TestStatus::failed,
            QStringLiteral("Authentication failed (401). Check your API key.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.answerNext(c.answer);
        runTest();
        EXPECT_EQ(m_sheet->testStatus(), c.expected);
        EXPECT_EQ(m_sheet->testMessage(), c.message);
        // Nothing to transcribe went: a model, no audio.
        const auto& request = m_server.requests().constLast();
        EXPECT_TRUE(request.header("Content-Type").startsWith("multipart/form-data; boundary="));
        EXPECT_TRUE(request.body.contains("name=\"model_id\""));
        EXPECT_FALSE(request.body.contains("name=\"file\""));
    }
}

TEST_F(KeyTest, SavingAnEditSwapsIdsAndATypedKeyOutlivesCancel)
{
    const ModelSettingsPtr nova = entry(*m_settings, Sonari::VoiceModels::deepgramNova3().id());
    const ModelSettingsPtr nova2 = entry(*m_settings, Sonari::VoiceModels::deepgramNova2().id());
    m_settings->configureCloudModel(nova);
    m_settings->activate(nova);

    {
        CloudModelSheetModel cancelled(*m_settings, nullptr);
        cancelled.setSelectedProvider(VoiceProvider::deepgram);
        cancelled.setCurrentAPIKey(QStringLiteral("typed"));
        EXPECT_FALSE(idsOf(cancelled.modelsForProvider(VoiceProvider::deepgram)).contains(nova->id()));
    }
    m_settings->flushKeys();
    EXPECT_EQ(m_keys.read(Sonari::serviceKeyAccount(VoiceProvider::deepgram)), QStringLiteral("typed"));

    CloudModelSheetModel edit(*m_settings, nova);
    EXPECT_EQ(edit.selectedProvider(), VoiceProvider::deepgram);
    EXPECT_TRUE(idsOf(edit.modelsForProvider(VoiceProvider::deepgram)).contains(nova->id()));
    edit.setSelectedModelID(nova2->id());
    ASSERT_TRUE(edit.canSave());
    ASSERT_TRUE(edit.save());
    EXPECT_EQ(m_settings->configuredCloudModels(), QStringList{nova2->id()});
    EXPECT_EQ(m_settings->active(), m_settings->defaultModel());
    EXPECT_FALSE(nova2->isActive());
}

TEST_F(CatalogueTest, ThePageFiltersBySearchAndRecommendation)
{
    m_store->setString(QStringLiteral("models.cloud.configured"),
        QStringLiteral("[\"%1\"]").arg(Sonari::VoiceModels::deepgramNova3().id()));
    auto settings = catalogue();
    VoiceModelsPage page(*settings, *m_store);
    const auto shown = [&] {
        return idsOf(page.applyFilter(settings->localMultilingual()) + page.applyFilter(settings->localEnglish())
            + page.applyFilter(settings->localOtherLanguages()));
    };
    EXPECT_EQ(page.filter(), VoiceModelsPage::LocalModelFilter::recommended);
    // Recommended ids only, nothing downloaded; not a model that cannot run
    // here, whatever its id.
    EXPECT_EQ(shown(), (QStringList{"parakeet-v3", "large-v3-turbo-ggml"}));
    EXPECT_EQ(page.filterButtonText(), QStringLiteral("Show All"));

    settings->setSearchFilter(QStringLiteral("TURBO"));
    EXPECT_EQ(page.filter(), VoiceModelsPage::LocalModelFilter::all);
    EXPECT_EQ(m_store->stringValue(QStringLiteral("voiceConfig.localModelFilter")), QStringLiteral("All"));
    EXPECT_GT(shown().size(), 1);
    for (const QString& id : shown())
        EXPECT_TRUE(id.contains(QStringLiteral("turbo"))) << id.toStdString();
    EXPECT_FALSE(page.shouldShowCloudSection());

    settings->setSearchFilter(QString());
    EXPECT_EQ(page.filter(), VoiceModelsPage::LocalModelFilter::recommended);

    settings->setSearchFilter(QStringLiteral("nothing like this"));
    EXPECT_TRUE(page.showsNoMatches());
    EXPECT_FALSE(page.shouldShowLocalSection());
    settings->setSearchFilter(QStringLiteral("deepgram"));
    EXPECT_FALSE(page.showsNoMatches());
    EXPECT_TRUE(page.shouldShowCloudSection());
    EXPECT_FALSE(page.shouldShowLocalSection());

    m_store->setString(QStringLiteral("voiceConfig.localModelFilter"), QStringLiteral("Odd"));
    EXPECT_EQ(page.filter(), VoiceModelsPage::LocalModelFilter::recommended);
}

TEST_F(CatalogueTest, RowStatesFollowTheEntry)
{
    QFile file(modelPath(QStringLiteral("base-ggml.en.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    auto settings = catalogue();
    const ModelSettingsPtr downloaded = entry(*settings, Sonari::VoiceModels::baseEnglish().id());
    const ModelSettingsPtr downloadable = entry(*settings, Sonari::VoiceModels::smallEnglish().id());
    const ModelSettingsPtr downloading = entry(*settings, Sonari::VoiceModels::largeV3Turbo().id());
    downloading->download()->progressTo(Quillon::Status::active(QStringLiteral("Downloading")));
    downloading->download()->progressTo(0.427);

    EXPECT_EQ(localRowState(*entry(*settings, Sonari::VoiceModels::qwen3ASR06B4bit().id())), LocalRowState::unavailable)
        << "no download control for a model that cannot run here";
    EXPECT_EQ(localRowState(*entry(*settings, Sonari::VoiceModels::parakeetV3().id())), LocalRowState::downloadable);
    EXPECT_EQ(localRowState(*downloaded), LocalRowState::downloaded);
    EXPECT_TRUE(canRemove(*downloaded));
    EXPECT_EQ(localRowState(*downloadable), LocalRowState::downloadable);
    EXPECT_EQ(localRowState(*downloading), LocalRowState::downloading);
    EXPECT_EQ(percentageText(downloading->download()->progress()), QStringLiteral("42%"));
    for (const auto& [value, text] : {std::pair{0.999, "99%"}, {1.0, "100%"}, {0.0, "0%"}, {0.29, "29%"}})
        EXPECT_EQ(percentageText(value), QLatin1StringView(text));
    downloading->download()->progressTo(Quillon::Status::failed(QStringLiteral("Failed")));
    EXPECT_EQ(localRowState(*downloading), LocalRowState::downloadable) << "a failed download shows no progress";
}

TEST(CustomModelSheet, NamesAndDrops)
{
    EXPECT_EQ(CustomModelSheetModel::derivedName(QStringLiteral("/x/ggml-large-v3-turbo.bin")),
        QStringLiteral("Large V3 Turbo"));
    auto store = SettingsStore::inMemory();
    InMemoryKeyStore keys;
    VoiceConfig::Settings settings(*store, &keys);
    CustomModelSheetModel sheet(settings);

    QMimeData gguf;
    gguf.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.gguf"))});
    EXPECT_TRUE(sheet.handleDrop(gguf));
    EXPECT_EQ(sheet.errorMessage(), QStringLiteral("Please drop a .bin model file"));
    EXPECT_FALSE(sheet.selectedFile().has_value());

    QMimeData bins;
    bins.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/ggml-base.BIN")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/other.bin"))});
    EXPECT_TRUE(sheet.handleDrop(bins));
    EXPECT_EQ(sheet.selectedFile(), QStringLiteral("/tmp/ggml-base.BIN"));
    EXPECT_EQ(sheet.modelName(), QStringLiteral("Base"));
    EXPECT_FALSE(sheet.errorMessage().has_value());

    sheet.setModelName(QStringLiteral("  \t"));
    EXPECT_FALSE(sheet.canImport());
    sheet.clearFile();
    sheet.setModelName(QStringLiteral(" "));
    sheet.handleFileSelection({QStringLiteral("/tmp/ggml-tiny.bin")});
    EXPECT_EQ(sheet.modelName(), QStringLiteral(" ")) << "a typed name is never replaced";
    EXPECT_FALSE(QMimeData().hasUrls());
    EXPECT_FALSE(sheet.handleDrop(QMimeData()));
}

} // namespace
