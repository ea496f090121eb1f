#pragma once

#include "Models/VoiceConfig/ModelSettings.h"

#include "Sonari/VoiceProvider.h"

#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace VoiceConfig {

class Settings;

// The state of the sheet that sets up one cloud model: the provider, the
// model, the provider's key (kept in the catalogue as it is typed) and the
// key test, one request with the key in a header to the address
// transcription uses. Main thread only.
class CloudModelSheetModel : public QObject {
    Q_OBJECT

public:
    enum class TestStatus { idle, testing, success, failed };

    // Runs `action` once `delay` has passed; tests put their own clock in.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

    static constexpr std::chrono::milliseconds resetDelay{3000};
    static constexpr std::chrono::milliseconds requestTimeout{15000};

    // `existingModel` is the configured entry being changed; none adds one.
    CloudModelSheetModel(Settings& settings, ModelSettingsPtr existingModel, QObject* parent = nullptr);
    ~CloudModelSheetModel() override;

    // The five providers the sheet serves, in the picker's order.
    static const QList<Sonari::VoiceProvider>& providers();
    static QString providerName(Sonari::VoiceProvider provider);
    // The provider's key page, from the application information; https only.
    static QUrl providerKeyURL(Sonari::VoiceProvider provider);
    // The provider's API base: the address transcription uses (the
    // "models.<service>.baseURL" setting, else the service's own).
    static QUrl providerApiBase(Sonari::VoiceProvider provider);
    struct TestRequest {
        QNetworkRequest request;
        QString hint;
        QByteArray method;
        QByteArray body;
    };
    // Nothing for a provider outside the five.
    static std::optional<TestRequest> buildTestRequest(Sonari::VoiceProvider provider, const QString& apiKey);

    Settings& settings() const { return m_settings; }
    const ModelSettingsPtr& existingModel() const { return m_existingModel; }

    Sonari::VoiceProvider selectedProvider() const { return m_selectedProvider; }
    // Empties the model choice and returns the test to idle.
    void setSelectedProvider(Sonari::VoiceProvider provider);
    const QString& selectedModelID() const { return m_selectedModelID; }
    void setSelectedModelID(const QString& id);

    QString currentAPIKey() const;
    // Written to the catalogue at once, whatever closes the sheet.
    void setCurrentAPIKey(const QString& key);
    bool canSave() const;
    bool canTest() const;

    // All cloud models not yet configured, the entry being changed included.
    QList<ModelSettingsPtr> availableModels() const;
    QList<ModelSettingsPtr> modelsForProvider(Sonari::VoiceProvider provider) const;

    TestStatus testStatus() const { return m_testStatus; }
    // The failure message, shown as plain text.
    const QString& testMessage() const { return m_testMessage; }
    // "Create OpenAI API key".
    QString createKeyText() const;

    void testAPIKey();
    // Stores the choice; false when the chosen model is not offered (the
    // sheet then stays open).
    bool save();

    void setScheduler(Scheduler scheduler) { m_scheduler = std::move(scheduler); }

Q_SIGNALS:
    void changed();

private:
    void setTestStatus(TestStatus status, const QString& message = {});
    void outcome(qint64 generation, TestStatus status, const QString& message, bool reset);

    Settings& m_settings;
    ModelSettingsPtr m_existingModel;
    Sonari::VoiceProvider m_selectedProvider;
    QString m_selectedModelID;
    TestStatus m_testStatus = TestStatus::idle;
    QString m_testMessage;
    qint64 m_testGeneration = 0;
    QNetworkAccessManager* m_network;
    Scheduler m_scheduler;
};

} // namespace VoiceConfig
