/*
 * Builds the isolated surroundings for the tools bar's tests: a temporary folder, in-memory
 * settings and keys, a made-up model catalogue and a short tone file. SetUp() puts fakes in place
 * of process-wide objects and keeps the previous key store and catalogue, which TearDown() puts
 * back once the jobs' stores are flushed and the settings are gone. The job makers add each job's
 * store to m_stores, the list that TearDown() flushes. Model ids tie the fake catalogue, the
 * stored settings and the voice configuration together, so an id must be spelled alike in all
 * three.
 */
#include "ToolsFixture.h"

#include "../../Features/VoiceConfig/FakeVoiceModel.h"

#include "Models/Document/Document.h"

#include "Brelin/ModelStorage.h"
#include "Sonari/AppleTranscriptionVoiceModel.h"

#include "TestSupport/MediaFixtures.h"
#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace {

using Sonari::VoiceLanguage;
using Sonari::VoiceProvider;
using VoiceConfigTests::FakeModel;

class FakeCatalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override
    {
        // "absent" is not listed here although SetUp() offers it as a model that is not
        // downloaded; the other ids match the models built there.
        return {QStringLiteral("multi"), QStringLiteral("english"), QStringLiteral("french"), QStringLiteral("enfr"),
            QStringLiteral("tiny"), QStringLiteral("groq-b"), QStringLiteral("dg-zeta"), QStringLiteral("dg-alpha")};
    }
    QString bundled() const override { return QStringLiteral("tiny"); }
};

Sonari::AnyVoiceModel local(const char* id, const char* name, QList<VoiceLanguage> languages, bool downloaded = true)
{
    return FakeModel(QLatin1StringView(id), VoiceProvider::openAI, QString::fromUtf8(name), std::move(languages), 10,
        true, downloaded, false);
}

Sonari::AnyVoiceModel cloud(const char* id, VoiceProvider provider, const char* name)
{
    return FakeModel(
        QLatin1StringView(id), provider, QString::fromUtf8(name), {VoiceLanguage::various}, 0, false, false, true);
}

template <typename T> T settled(QFuture<T> future)
{
    // EXPECT, because ASSERT cannot be used in a function that returns a value. After a timeout
    // result() still blocks until the future has ended, and it rethrows an exception the future
    // holds.
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }, std::chrono::seconds(30)));
    return future.result();
}

} // namespace

void ToolsFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    Brelin::ModelStorage::setApplicationSupportDirectory(m_dir.filePath(QStringLiteral("support")));
    Sonari::AppleTranscriptionVoiceModel::setModelDirectory(m_dir.filePath(QStringLiteral("no-recogniser")));
    m_previousKeys = KeyStore::replaceShared(std::make_unique<InMemoryKeyStore>());
    m_previousCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<FakeCatalogue>());
    m_store = SettingsStore::inMemory();
    // The configured cloud models and the active model are stored before the settings objects are
    // built over this store, so these find the values from the start.
    m_store->setString(
        QStringLiteral("models.cloud.configured"), QStringLiteral("[\"groq-b\",\"dg-zeta\",\"dg-alpha\"]"));
    m_store->setString(QStringLiteral("models.active"), QStringLiteral("english"));
    m_settings = std::make_unique<Settings>(SettingsSection::general, *m_store);
    VoiceConfig::Settings::Catalogue catalogue{
        .available =
            [] {
                return QList<Sonari::AnyVoiceModel>{
                    local("multi", "Multi", {VoiceLanguage::various}),
                    local("english", "English", {VoiceLanguage::en}),
                    local("french", "French", {VoiceLanguage::fr}),
                    local("enfr", "EnFr", {VoiceLanguage::en, VoiceLanguage::fr}),
                    local("absent", "Absent", {VoiceLanguage::various}, false),
                    cloud("groq-b", VoiceProvider::groq, "Whisper & Co"),
                    cloud("dg-zeta", VoiceProvider::deepgram, "Zeta"),
                    cloud("dg-alpha", VoiceProvider::deepgram, "alpha"),
                };
            },
        .bundled =
            [] {
                return FakeModel(QStringLiteral("tiny"), VoiceProvider::openAI, QStringLiteral("Tiny"),
                    {VoiceLanguage::en}, 5, true, true, false, true, true);
            },
        .imported = [] { return QList<Sonari::AnyVoiceModel>{}; },
    };
    m_settings->setVoiceConfig(new VoiceConfig::Settings(*m_store, nullptr, catalogue));
    m_audio = m_dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(TestSupport::makeMedia(TestSupport::tone(440, 0.3, 16000), m_audio));
}

void ToolsFixture::TearDown()
{
    TestSupport::processPendingEvents();
    for (const auto& store : std::as_const(m_stores)) {
        QFuture<void> flushed = store->flush();
        EXPECT_TRUE(TestSupport::waitUntil([&] { return flushed.isFinished(); }, std::chrono::seconds(30)));
    }
    TestSupport::processPendingEvents();
    m_stores.clear();
    // The settings refer to m_store, so they go while it still exists. They also go before the
    // shared catalogue and key store are put back, so they end with the fakes they were built
    // with.
    m_settings.reset();
    TestSupport::processPendingEvents();
    Store::VoiceModelCatalogue::replaceShared(m_previousCatalogue);
    KeyStore::replaceShared(std::move(m_previousKeys));
    Sonari::AppleTranscriptionVoiceModel::setModelDirectory(
        Sonari::AppleTranscriptionVoiceModel::defaultModelDirectory());
}

VoiceConfig::ModelSettingsPtr ToolsFixture::entry(const QString& id) const
{
    const QList<VoiceConfig::ModelSettingsPtr> all = m_settings->voiceConfig()->allModels();
    const auto found = std::find_if(all.cbegin(), all.cend(), [&](const auto& e) { return e->id() == id; });
    // An unknown id gives null. The shared pointer is copied out, so it outlives the local list.
    return found == all.cend() ? nullptr : *found;
}

Model::TranscribeJobPtr ToolsFixture::newJob()
{
    auto job = settled(Model::TranscribeJob::create(Store::JobCategory::standard, {QUrl::fromLocalFile(m_audio)},
        QStringLiteral("Standup"), std::nullopt, *m_settings));
    if (job)
        m_stores.append(job->store());
    return job;
}

Model::TranscribeJobPtr ToolsFixture::doneJob()
{
    const QString folder = m_dir.filePath(QStringLiteral("saved/Talk.ov"));
    QDir().mkpath(folder);
    // QFile::copy() does not overwrite: on a second call in one test the first copy stays, while
    // the two plists below are written anew.
    QFile::copy(m_audio, folder + QStringLiteral("/tone.wav"));
    Document::Content::Transcript transcript;
    transcript.segments = {
        {0, 1000, QStringLiteral("Hello there."), QStringLiteral("<b>A&B</b>"), QUuid::createUuid(), 0x3366FFFFu},
        {1000, 2000, QStringLiteral("General Kenobi."), std::nullopt},
    };
    // One cell per segment with the same text, so the cells and the segments tell the same story:
    // here two of each.
    for (const auto& segment : transcript.segments)
        transcript.cells << segment.content;
    Document::Content::Metadata metadata;
    metadata.sources = {QStringLiteral("tone.wav")};
    metadata.model = {QStringLiteral("multi"), QStringLiteral("auto")};
    metadata.lang = {Document::storedCode(VoiceLanguage::auto_), Document::storedCode(VoiceLanguage::de)};
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("transcript.plist"), transcript.encode()},
             std::pair{QStringLiteral("metadata.plist"), metadata.encode()}}) {
        // The file is closed at the end of each pass, so both plists are fully written before the
        // document is opened from the folder.
        QFile file(folder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const Document document(QUrl::fromLocalFile(folder), nullptr);
    auto job = settled(Model::TranscribeJob::fromDocument(document, *m_settings));
    if (job)
        m_stores.append(job->store());
    return job;
}
