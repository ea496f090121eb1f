#include "DeveloperApiFixture.h"

#include "VoiceConfig/FakeVoiceModel.h"

#include "Models/Settings/Summarization/Settings.h"
#include "Models/VoiceConfig/Settings.h"
#include "Utilities/FileSystem/Directories.h"
#include "Utilities/LaunchAtLogin/FakeLoginItemService.h"
#include "Utilities/LaunchAtLogin/LaunchAtLoginManager.h"

#include "TestSupport/WaitUntil.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace DeveloperApiTesting {

using VoiceConfigTests::FakeModel;
using Sonari::VoiceLanguage;
using Sonari::VoiceProvider;

void DeveloperApiFixture::SetUp()
{
    HistoryFixture::SetUp();
    m_previousLoginItem = LaunchAtLoginManager::replaceService(std::make_unique<FakeLoginItemService>());
    m_keys.writesFail = false;
    m_root = std::make_unique<::Settings>(SettingsSection::general, *m_rootStore);
    VoiceConfig::Settings::Catalogue catalogue{
        .available =
            [] {
                return QList<Sonari::AnyVoiceModel>{
                    FakeModel(QStringLiteral("slashed"), VoiceProvider::openAI, QStringLiteral("Model a/b"),
                        {VoiceLanguage::en}, 10, true, true, false),
                    FakeModel(QStringLiteral("parakeet-v3"), VoiceProvider::parakeet, QStringLiteral("Parakeet"),
                        {VoiceLanguage::en}, 20, true, true, false),
                };
            },
        .bundled =
            [] {
                return FakeModel(QStringLiteral("tiny"), VoiceProvider::openAI, QStringLiteral("Tiny"),
                    {VoiceLanguage::en}, 5, true, true, false, true, true);
            },
        .imported = [] { return QList<Sonari::AnyVoiceModel>{}; },
    };
    auto* voice = new VoiceConfig::Settings(*m_rootStore, &m_keys, catalogue);
    m_root->setVoiceConfig(voice);
    for (const auto& entry : voice->allModels()) {
        if (entry->id() == u"slashed")
            voice->setActive(entry);
    }
}

void DeveloperApiFixture::TearDown()
{
    m_root.reset();
    TestSupport::processPendingEvents();
    LaunchAtLoginManager::replaceService(std::move(m_previousLoginItem));
    HistoryFixture::TearDown();
}

std::shared_ptr<const DeveloperAPI::HandlerContext> DeveloperApiFixture::context(bool withSettings, bool withHistory)
{
    DeveloperAPI::HandlerContext made;
    if (withSettings)
        made.settings = m_root.get();
    if (withHistory)
        made.history = m_history.get();
    made.summaries = [summaries = m_summaryTable](const QString& id) -> std::optional<QString> {
        if (summaries->contains(id))
            return summaries->value(id);
        return std::nullopt;
    };
    made.jobsFolder = Directories::jobs();
    return DeveloperAPI::share(std::move(made));
}

DeveloperAPI::Response DeveloperApiFixture::await(const QFuture<DeveloperAPI::Response>& answer)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return answer.isFinished(); }));
    return answer.isFinished() && answer.resultCount() > 0 ? answer.result() : DeveloperAPI::Response::empty(0);
}

QJsonObject DeveloperApiFixture::bodyOf(const DeveloperAPI::Response& response)
{
    return QJsonDocument::fromJson(response.body).object();
}

QUuid DeveloperApiFixture::addConfiguration(const QString& displayName, const QString& modelId, bool active)
{
    Summarization::ModelConfiguration configuration;
    configuration.id = QUuid::createUuid();
    configuration.provider = Karvex::Provider::anthropic;
    configuration.modelId = modelId;
    configuration.displayName = displayName;
    configuration.dateCreated = QDateTime::currentDateTimeUtc();
    Summarization::Settings& summarization = *m_root->summarization();
    QList<Summarization::ModelConfiguration> list = summarization.configurations();
    list.append(configuration);
    summarization.setConfigurations(list);
    summarization.setActiveConfigurationId(active ? std::optional<QUuid>(configuration.id) : summarization.activeConfigurationId());
    return configuration.id;
}

} // namespace DeveloperApiTesting
