#pragma once

#include "Models/Settings/StoredValue.h"

#include <QObject>
#include <QStringList>

namespace Integrations {

// Sending finished transcripts to other services. Each preference reads its key at every access and stores at every
// assignment; its own defaults are never written.
class Settings : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool autoSendAfterTranscription READ autoSendAfterTranscription WRITE setAutoSendAfterTranscription
            NOTIFY autoSendAfterTranscriptionChanged)
    Q_PROPERTY(QString titleFormat READ titleFormat WRITE setTitleFormat NOTIFY titleFormatChanged)
    Q_PROPERTY(QString payloadType READ payloadType WRITE setPayloadType NOTIFY payloadTypeChanged)
    Q_PROPERTY(QByteArray zapier READ zapier WRITE setZapier NOTIFY zapierChanged)
    Q_PROPERTY(QByteArray n8n READ n8n WRITE setN8n NOTIFY n8nChanged)
    Q_PROPERTY(QByteArray make READ make WRITE setMake NOTIFY makeChanged)
    Q_PROPERTY(QByteArray notion READ notion WRITE setNotion NOTIFY notionChanged)
    Q_PROPERTY(QByteArray obsidian READ obsidian WRITE setObsidian NOTIFY obsidianChanged)
    Q_PROPERTY(QByteArray custom READ custom WRITE setCustom NOTIFY customChanged)
    Q_PROPERTY(bool migratedFromWebhooks READ migratedFromWebhooks WRITE setMigratedFromWebhooks NOTIFY
            migratedFromWebhooksChanged)

public:
    explicit Settings(SettingsStore& store, QObject* parent = nullptr);

    bool autoSendAfterTranscription() const { return m_autoSendAfterTranscription.get(); }
    void setAutoSendAfterTranscription(bool value);
    QString titleFormat() const { return m_titleFormat.get(); }
    void setTitleFormat(const QString& value);
    QString payloadType() const { return m_payloadType.get(); }
    void setPayloadType(const QString& value);
    // JSON data; empty when nothing is stored.
    QByteArray zapier() const { return m_zapier.get(); }
    void setZapier(const QByteArray& value);
    // JSON data; empty when nothing is stored.
    QByteArray n8n() const { return m_n8n.get(); }
    void setN8n(const QByteArray& value);
    // JSON data; empty when nothing is stored.
    QByteArray make() const { return m_make.get(); }
    void setMake(const QByteArray& value);
    // JSON data; empty when nothing is stored.
    QByteArray notion() const { return m_notion.get(); }
    void setNotion(const QByteArray& value);
    // JSON data; empty when nothing is stored.
    QByteArray obsidian() const { return m_obsidian.get(); }
    void setObsidian(const QByteArray& value);
    // JSON data; empty when nothing is stored.
    QByteArray custom() const { return m_custom.get(); }
    void setCustom(const QByteArray& value);
    bool migratedFromWebhooks() const { return m_migratedFromWebhooks.get(); }
    void setMigratedFromWebhooks(bool value);
    // The providers with a usable stored configuration, in a fixed order.
    // Empty: no provider can be configured in this version yet.
    QStringList configuredProviders() const { return {}; }

Q_SIGNALS:
    void autoSendAfterTranscriptionChanged();
    void titleFormatChanged();
    void payloadTypeChanged();
    void zapierChanged();
    void n8nChanged();
    void makeChanged();
    void notionChanged();
    void obsidianChanged();
    void customChanged();
    void migratedFromWebhooksChanged();

private:
    StoredValue<bool> m_autoSendAfterTranscription;
    StoredValue<QString> m_titleFormat;
    StoredValue<QString> m_payloadType;
    StoredValue<QByteArray> m_zapier;
    StoredValue<QByteArray> m_n8n;
    StoredValue<QByteArray> m_make;
    StoredValue<QByteArray> m_notion;
    StoredValue<QByteArray> m_obsidian;
    StoredValue<QByteArray> m_custom;
    StoredValue<bool> m_migratedFromWebhooks;
};

} // namespace Integrations
