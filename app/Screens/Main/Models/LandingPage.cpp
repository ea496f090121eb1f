/*
 * Works out the landing page's menu titles and carries out its help and update actions. The titles
 * are read from the settings at each call and never cached, so most of the work is telling
 * listeners when to read them again. Two lists of connections do that, one on the current settings
 * sections and one on the single model entries; followSections renews both, followModels just the
 * second. The help and update functions are static and need no LandingPage object.
 */
#include "Screens/Main/Models/LandingPage.h"

#include "Models/Settings/Settings.h"
#include "Services/UpdateManager/UpdateManager.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Extensions/AppInfo.h"

#include <QDesktopServices>
#include <QLoggingCategory>

#include <utility>

namespace Model {

namespace {

Q_LOGGING_CATEGORY(lcLanding, "orvanta.MainView")

LandingPage::WebOpener& webOpener()
{
    // Built on first use and handed out by reference, so that setWebOpener replaces the very
    // function that openHelp calls.
    static LandingPage::WebOpener opener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return opener;
}

void disconnectAll(QList<QMetaObject::Connection>& connections)
{
    // Callers refill the list straight afterwards, so the old handles must go too, or it would
    // grow with each renewal.
    for (const QMetaObject::Connection& connection : std::as_const(connections))
        QObject::disconnect(connection);
    connections.clear();
}

} // namespace

LandingPage::LandingPage(Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    // The signal may mean that another section object is in place, which the old connections would
    // not hear. They are renewed before the title is announced.
    connect(&m_settings, &Settings::generalChanged, this, [this] {
        followSections();
        Q_EMIT languageTitleChanged();
    });
    connect(&m_settings, &Settings::voiceConfigChanged, this, [this] {
        followSections();
        Q_EMIT voiceModelTitleChanged();
    });
    followSections();
}

LandingPage::~LandingPage()
{
    // QObject would cut these connections as well, but only in its own destructor, when the
    // members of this class are already gone.
    disconnectAll(m_sectionConnections);
    disconnectAll(m_modelConnections);
}

// Starts from an empty list, so that repeated calls leave one connection per signal and not
// several. A section that is null is skipped.
void LandingPage::followSections()
{
    disconnectAll(m_sectionConnections);
    if (auto* general = m_settings.general()) {
        m_sectionConnections.append(
            connect(general, &Settings::General::inputLanguageChanged, this, &LandingPage::languageTitleChanged));
    }
    if (auto* catalogue = m_settings.voiceConfig()) {
        // This handler renews the model connections only. It must not call followSections, which
        // would cut the connection it is running on.
        m_sectionConnections.append(connect(catalogue, &VoiceConfig::Settings::activeChanged, this, [this] {
            followModels();
            Q_EMIT voiceModelTitleChanged();
        }));
        // The note goes once the model's files arrive.
        m_sectionConnections.append(connect(
            catalogue, &VoiceConfig::Settings::downloadedChanged, this, &LandingPage::voiceModelTitleChanged));
    }
    // Also runs without a catalogue, so that connections to the entries of a former one are
    // dropped.
    followModels();
}

void LandingPage::followModels()
{
    // An entry may be made active on its own (the transcript's model menu
    // does so before telling the catalogue).
    disconnectAll(m_modelConnections);
    auto* catalogue = m_settings.voiceConfig();
    if (!catalogue)
        return;
    // The list is a snapshot of the entries; it is taken again when the active model or a section
    // changes. The bundled model is added to this local list only.
    QList<VoiceConfig::ModelSettingsPtr> entries = catalogue->allModels();
    entries.append(catalogue->bundledModel());
    for (const VoiceConfig::ModelSettingsPtr& entry : std::as_const(entries)) {
        m_modelConnections.append(connect(
            entry.get(), &VoiceConfig::ModelSettings::isActiveChanged, this, &LandingPage::voiceModelTitleChanged));
    }
}

QString LandingPage::voiceModelTitle() const
{
    auto* catalogue = m_settings.voiceConfig();
    // Without a catalogue the title is an empty string.
    return catalogue ? catalogue->active()->model().name() : QString();
}

std::optional<QString> LandingPage::voiceModelNote() const
{
    auto* catalogue = m_settings.voiceConfig();
    return catalogue ? catalogue->activeModelNote() : std::nullopt;
}

QString LandingPage::languageTitle() const
{
    auto* general = m_settings.general();
    // Without a general section the title is that of automatic detection.
    return languageTitle(general ? general->inputLanguage() : Sonari::VoiceLanguage(Sonari::VoiceLanguage::auto_));
}

QString LandingPage::languageTitle(Sonari::VoiceLanguage language)
{
    return language.flag() + QLatin1Char(' ') + language.rawValue();
}

QList<LandingPage::HelpEntry> LandingPage::helpEntries(const AppInfo& info)
{
    // The third value is the analytics name that openHelp sends unchanged, so changing it changes
    // what is counted.
    return {
        {QStringLiteral("Help Center"), info.helpCenterUrl(), QStringLiteral("App_Main_feedback_helpCenter_clicked")},
        {QStringLiteral("Report an Issue"), info.supportURL(), QStringLiteral("App_Main_feedback_reportIssue_clicked")},
        {QStringLiteral("Suggest a feature"), info.feedbackURL(), QStringLiteral("App_Main_feedback_feedback_clicked")},
        {QStringLiteral("Roadmap"), info.roadmapUrl(), QStringLiteral("App_Main_feedback_roadmap_clicked")},
    };
}

void LandingPage::openHelp(const HelpEntry& entry)
{
    const QString scheme = entry.url.scheme();
    if (entry.url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")))
        webOpener()(entry.url);
    else
        qCWarning(lcLanding, "Not a web address, not opened: %s", qUtf8Printable(entry.title));
    // Sent for a refused address as well: it counts the click, not the opening.
    Analytics::instance().track(entry.signal);
}

void LandingPage::pressUpdateNotice(UpdateManager& updates)
{
    updates.checkForUpdates();
    Analytics::instance().track(QStringLiteral("App_Main_updateButton_clicked"));
}

LandingPage::WebOpener LandingPage::setWebOpener(WebOpener opener)
{
    // Gives back the former opener so that the caller can restore it. The new one must be
    // callable, as openHelp invokes it without checking.
    return std::exchange(webOpener(), std::move(opener));
}

} // namespace Model
