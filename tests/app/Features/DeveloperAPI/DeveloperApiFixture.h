#pragma once

#include "History/HistoryFixture.h"
#include "VoiceConfig/FakeKeyStore.h"

#include "Features/DeveloperAPI/Services/Handlers.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/LaunchAtLogin/LoginItemService.h"

#include <QFuture>
#include <QHash>
#include <QJsonObject>

#include <memory>

namespace DeveloperApiTesting {

// The history fixture's jobs folder and history, with root settings over an in-memory store whose speech
// catalogue holds an active model named "Model a/b" and a Parakeet model, and summaries kept in a table.
class DeveloperApiFixture : public HistoryTesting::HistoryFixture {
public:
    void SetUp() override;
    void TearDown() override;

    // What the routes read; either object may be left out.
    std::shared_ptr<const DeveloperAPI::HandlerContext> context(bool withSettings = true, bool withHistory = true);

    // Waits for the answer, pumping events.
    static DeveloperAPI::Response await(const QFuture<DeveloperAPI::Response>& answer);
    static QJsonObject bodyOf(const DeveloperAPI::Response& response);

    // A language-model configuration made active (or only listed).
    QUuid addConfiguration(const QString& displayName, const QString& modelId, bool active);

    std::unique_ptr<SettingsStore> m_rootStore = SettingsStore::inMemory();
    VoiceConfigTests::FakeKeyStore m_keys;
    std::unique_ptr<::Settings> m_root;
    // Shared with the handlers' lookups: a request still on its way when a
    // test ends reads it on the main thread after the fixture is gone.
    std::shared_ptr<QHash<QString, QString>> m_summaryTable = std::make_shared<QHash<QString, QString>>();
    QHash<QString, QString>& m_summaries = *m_summaryTable;

private:
    std::unique_ptr<LoginItemService> m_previousLoginItem;
};

} // namespace DeveloperApiTesting
