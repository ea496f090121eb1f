#pragma once

#include "Models/Settings/Summarization/ModelConfiguration.h"

#include "Karvex/Model.h"
#include "Karvex/Provider.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace Karvex {
class ModelsRegistry;
}

namespace Summarization {

// What the sheet that adds or edits one language-model configuration shows
// and does, without widgets. One method per thing the user does; the
// reactions to each change run inside it. Main thread; the key test, the
// server test, model lists and keyring calls run on workers and report back
// through `changed`.
//
// A typed key stays here until "Done": the test and the model list use it in
// memory, and neither typing nor Cancel touches the keyring.
class ModelConfigDialogState : public QObject {
    Q_OBJECT

public:
    enum class ConfigurationType { cloud, local };
    enum class TestStatus { idle, testing, success, failed };
    enum class ConnectionStatus { unknown, testing, connected, failed };

    // Runs `action` once `delay` has passed; tests put their own clock in.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;
    using OnSave = std::function<void(const ModelConfiguration&)>;

    struct Services {
        // The shared registry when null; its environment also carries the
        // transport, the hosts and the keys.
        std::shared_ptr<Karvex::ModelsRegistry> registry;
        // A single-shot timer when empty.
        Scheduler scheduler;
    };

    static constexpr std::chrono::milliseconds resetDelay{3000};

    // "Cloud", "Local".
    static QString rawValue(ConfigurationType type);
    static const QList<Karvex::Provider>& cloudProviders();
    static const QList<Karvex::Provider>& localProviders();
    // The repository the Hugging Face caption offers.
    static QString exampleRepository();
    static QString keyStoreRefusedText();
    static QString unencryptedText();

    // `initialType` set adds a configuration of that type; `existing` set
    // edits it (and the type can be chosen).
    ModelConfigDialogState(std::optional<ConfigurationType> initialType, std::optional<ModelConfiguration> existing,
        OnSave onSave, Services services = {}, QObject* parent = nullptr);
    ~ModelConfigDialogState() override;

    // Copies the edited configuration in, or loads what a new one starts
    // with. Once, when the sheet is first shown.
    void start();

    void chooseType(ConfigurationType type);
    void chooseProvider(Karvex::Provider provider);
    void setApiKey(const QString& key);
    void chooseLocalProvider(Karvex::Provider provider);
    void setBaseURLString(const QString& text);
    void chooseModel(const QString& modelId);
    void useExampleRepository();
    // Tests the server (local) or the key (cloud).
    void test();
    // Stores the key (cloud), hands the configuration to the opener and
    // dismisses; a key the keyring refuses keeps the sheet open with
    // `saveError`.
    void save();
    void cancel();

    ConfigurationType configurationType() const { return m_type; }
    bool hasTypeChoice() const { return !m_initialType; }
    QString title() const;
    Karvex::Provider selectedProvider() const { return m_provider; }
    const QString& apiKey() const { return m_apiKey; }
    TestStatus cloudTestStatus() const { return m_testStatus; }
    Karvex::Provider selectedLocalProvider() const { return m_localProvider; }
    const QString& baseURLString() const { return m_baseURLString; }
    ConnectionStatus connectionStatus() const { return m_connectionStatus; }
    // The failure texts of the key test and of the server test.
    const QString& testMessage() const { return m_testMessage; }
    const QString& connectionMessage() const { return m_connectionMessage; }
    // Models offered; an edited configuration's model the list lacks stays
    // as an extra entry.
    const QList<Karvex::Model>& availableModels() const { return m_availableModels; }
    const QString& selectedModelId() const { return m_selectedModelId; }
    bool isLoadingModels() const { return m_pendingLoads > 0; }
    // The stored key of the chosen provider is being read.
    bool isReadingKey() const { return m_pendingKeyReads > 0; }
    bool isSaving() const { return m_saving; }
    const QString& saveError() const { return m_saveError; }
    qint64 testGeneration() const { return m_testGeneration; }

    bool canSave() const;
    bool canTest() const;
    // "Create OpenAI API key".
    QString createKeyText() const;
    // The provider's key page; https only.
    std::optional<QUrl> keyPage() const;
    // Under the address: plain http to another machine.
    QString addressWarning() const;
    // The Model row is a free repository field.
    bool typesRepository() const;

Q_SIGNALS:
    void changed();
    void dismissed();

private:
    struct LoadKey {
        ConfigurationType type;
        Karvex::Provider provider;
        QString address;
        friend bool operator==(const LoadKey&, const LoadKey&) = default;
    };
    LoadKey currentLoadKey() const;

    void typeChanged();
    void cloudLoadingTask();
    void localLoadingTask();
    // With `key` a cloud list is asked with that typed key.
    void loadModels(std::optional<QString> key = std::nullopt);
    void loadStoredKey();
    void adoptModels(QList<Karvex::Model> models);
    void testCloudAPIKey();
    void testConnection();
    void finishTest(qint64 generation, TestStatus status, const QString& message);
    template <typename Work, typename Apply> void offMain(Work work, Apply apply);

    std::optional<ConfigurationType> m_initialType;
    std::optional<ModelConfiguration> m_existing;
    OnSave m_onSave;
    std::shared_ptr<Karvex::ModelsRegistry> m_registry;
    Scheduler m_scheduler;
    std::stop_source m_stop;

    ConfigurationType m_type = ConfigurationType::cloud;
    Karvex::Provider m_provider = Karvex::Provider::openAI;
    QString m_apiKey;
    // What the keyring holds for `m_provider`, as last read.
    QString m_storedKey;
    // Raised at each edit of the key, so a keyring read that comes back
    // after the user typed leaves the typed key alone.
    quint64 m_keyEdits = 0;
    TestStatus m_testStatus = TestStatus::idle;
    qint64 m_testGeneration = 0;
    Karvex::Provider m_localProvider = Karvex::Provider::lmStudio;
    QString m_baseURLString = QStringLiteral("http://localhost:1234");
    ConnectionStatus m_connectionStatus = ConnectionStatus::unknown;
    QString m_testMessage;
    QString m_connectionMessage;
    QList<Karvex::Model> m_availableModels;
    QString m_selectedModelId;
    int m_pendingLoads = 0;
    int m_pendingKeyReads = 0;
    // The edited configuration's model id outlives any list until the user
    // changes type or provider.
    bool m_keepRestoredModel = false;
    bool m_saving = false;
    QString m_saveError;
};

} // namespace Summarization
