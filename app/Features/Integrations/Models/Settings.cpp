/*
 * Keeps the integration preferences and one record per provider, each under its own key in the
 * settings store. Each setter writes its value first and then emits its signal, so a listener that
 * reads back finds the new value.
 */
#include "Features/Integrations/Models/Settings.h"

namespace Integrations {

// The key strings are what ties these members to values already stored: under a changed key the
// old value is no longer found and the default given here applies. For a provider that default is
// an empty byte array.
Settings::Settings(SettingsStore& store, QObject* parent)
    : QObject(parent)
    , m_autoSendAfterTranscription(store, QStringLiteral("integrations.autoSendAfterTranscription"), false)
    , m_titleFormat(store, QStringLiteral("integrations.titleFormat"), QStringLiteral("displayedTitle"))
    , m_payloadType(store, QStringLiteral("integrations.payloadType"), QStringLiteral("segments"))
    , m_zapier(store, QStringLiteral("integrations.zapier"), QByteArray())
    , m_n8n(store, QStringLiteral("integrations.n8n"), QByteArray())
    , m_make(store, QStringLiteral("integrations.make"), QByteArray())
    , m_notion(store, QStringLiteral("integrations.notion"), QByteArray())
    , m_obsidian(store, QStringLiteral("integrations.obsidian"), QByteArray())
    , m_custom(store, QStringLiteral("integrations.custom"), QByteArray())
    , m_migratedFromWebhooks(store, QStringLiteral("integrations.migratedFromWebhooks"), false)
{
}

void Settings::setAutoSendAfterTranscription(bool value)
{
    // The signal follows even when the value is the same as before, so a slot that calls this
    // setter again without comparing would never end.
    m_autoSendAfterTranscription.set(value);
    Q_EMIT autoSendAfterTranscriptionChanged();
}

void Settings::setTitleFormat(const QString& value)
{
    // The text is handed on as given; nothing here checks that it names a known format.
    m_titleFormat.set(value);
    Q_EMIT titleFormatChanged();
}

void Settings::setPayloadType(const QString& value)
{
    m_payloadType.set(value);
    Q_EMIT payloadTypeChanged();
}

void Settings::setZapier(const QByteArray& value)
{
    // The record is opaque bytes at this level, neither parsed nor checked, and the same holds for
    // the other providers' setters.
    m_zapier.set(value);
    Q_EMIT zapierChanged();
}

void Settings::setN8n(const QByteArray& value)
{
    m_n8n.set(value);
    Q_EMIT n8nChanged();
}

void Settings::setMake(const QByteArray& value)
{
    m_make.set(value);
    Q_EMIT makeChanged();
}

void Settings::setNotion(const QByteArray& value)
{
    m_notion.set(value);
    Q_EMIT notionChanged();
}

void Settings::setObsidian(const QByteArray& value)
{
    m_obsidian.set(value);
    Q_EMIT obsidianChanged();
}

void Settings::setCustom(const QByteArray& value)
{
    m_custom.set(value);
    Q_EMIT customChanged();
}

void Settings::setMigratedFromWebhooks(bool value)
{
    // Only records the flag; setting it moves no data.
    m_migratedFromWebhooks.set(value);
    Q_EMIT migratedFromWebhooksChanged();
}

} // namespace Integrations
