/*
 * Turns the integration settings into the lists and texts their page shows. The methods read the
 * settings when called, so no copy here can go stale; the page only has to ask again when
 * changed() arrives. The constructor ties that signal to the settings' own, and remove() passes
 * the request straight to them.
 */
#include "Features/Integrations/Models/PagePresenter.h"

#include "Models/Settings/Integrations/Settings.h"

namespace Integrations {

PagePresenter::PagePresenter(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    // Four different signals lead to the one changed(), which does not say what differs, so a
    // listener has to read everything it shows again.
    connect(&m_settings, &Settings::configurationChanged, this, &PagePresenter::changed);
    connect(&m_settings, &Settings::titleFormatChanged, this, &PagePresenter::changed);
    connect(&m_settings, &Settings::payloadTypeChanged, this, &PagePresenter::changed);
    connect(&m_settings, &Settings::autoSendAfterTranscriptionChanged, this, &PagePresenter::changed);
}

QString PagePresenter::menuText(TitleFormat format)
{
    // There is no default case, so a compiler can point out a format added without a text; the
    // empty string is left for values outside the enum.
    switch (format) {
    case TitleFormat::displayedTitle:
        return QStringLiteral("Title");
    case TitleFormat::datePrefix:
        return QStringLiteral("Date - Title");
    case TitleFormat::dateSuffix:
        return QStringLiteral("Title - Date");
    case TitleFormat::dateTimePrefix:
        return QStringLiteral("Date & Time - Title");
    case TitleFormat::dateTimeSuffix:
        return QStringLiteral("Title - Date & Time");
    }
    return {};
}

QString PagePresenter::menuText(PayloadType payload)
{
    return payload == PayloadType::fullTranscript ? QStringLiteral("Full transcript") : QStringLiteral("Segments");
}

QList<Provider> PagePresenter::unconfiguredProviders() const
{
    QList<Provider> offered;
    // Walking the full list of providers, and not the configured ones, is what keeps the menu in
    // provider order.
    for (const Provider provider : allCases<Provider>()) {
        if (!m_settings.isConfigured(provider))
            offered.append(provider);
    }
    return offered;
}

QList<Provider> PagePresenter::configuredProviders() const
{
    return m_settings.configuredProviders();
}

QString PagePresenter::exampleLine(const QDateTime& now) const
{
    // Goes through format() with the stored title format, so the example follows the setting;
    // passing a fixed `now` makes the line repeatable.
    return QStringLiteral("Example: ") + format(m_settings.titleFormat(), exampleTitle(), now);
}

QString PagePresenter::subtitle(Provider provider) const
{
    switch (provider) {
    case Provider::zapier:
        // The record is optional, and a provider without one gives an empty line.
        return m_settings.zapier() ? m_settings.zapier()->webhookURL : QString();
    case Provider::n8n:
        return m_settings.n8n() ? m_settings.n8n()->webhookURL : QString();
    case Provider::make:
        return m_settings.make() ? m_settings.make()->webhookURL : QString();
    case Provider::notion: {
        const std::optional<NotionConfig> notion = m_settings.notion();
        // The fallback text covers three cases: no record, a record without a page title, and an
        // empty title. The title is missing, for instance, when the chosen page was not among
        // those loaded.
        return notion && notion->parentPageTitle && !notion->parentPageTitle->isEmpty() ? *notion->parentPageTitle
                                                                                          : QStringLiteral("Notion Page");
    }
    case Provider::obsidian: {
        const std::optional<ObsidianConfig> obsidian = m_settings.obsidian();
        // A missing record and an empty folder both show the general name.
        return obsidian && !obsidian->folder.isEmpty() ? obsidian->folder : QStringLiteral("Obsidian Vault");
    }
    case Provider::custom:
        return m_settings.custom() ? m_settings.custom()->url : QString();
    }
    return {};
}

void PagePresenter::remove(Provider provider)
{
    // changed() is not emitted here; the page hears of the removal through the settings signals
    // connected in the constructor.
    m_settings.clearConfiguration(provider);
}

} // namespace Integrations
