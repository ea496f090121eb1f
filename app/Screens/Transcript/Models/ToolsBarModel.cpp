/*
 * Connects the transcript tools bar to one job: it answers what to show, carries out the user's
 * choices and says when to ask again. The answers are worked out from the job on each call, and
 * signals of the job, its status, transcript and language lead to `changed`. Choices are written
 * to the job, and those of model and language also to the settings. Refresh and cancel are only
 * passed on as signals, and copying goes through the replaceable `Services`. The last seen model
 * and language are kept so that analytics record real changes only.
 */
#include "Screens/Transcript/Models/ToolsBarModel.h"

#include "Models/VoiceConfig/Picker.h"
#include "Models/VoiceConfig/Settings.h"
#include "Models/Settings/General.h"
#include "Models/Settings/Settings.h"
#include "Services/Notifications/Notifications.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QtConcurrent>

#include <exception>

namespace TranscriptView {

namespace {

Q_LOGGING_CATEGORY(lcToolsBar, "orvanta.transcript.toolsbar")

void track(const char* name, const Sink::Parameters& parameters = {})
{
    Analytics::instance().track(QString::fromLatin1(name), parameters);
}

} // namespace

ToolsBarModel::Services ToolsBarModel::Services::desktop(const Model::TranscribeJob& job, const ::Settings& settings)
{
    Services services;
    // Job and settings are captured by reference, so both must outlive these services. The model
    // shares ownership of its job but holds the settings only by reference.
    services.prepare = [&job, &settings] { return job.prepareForClipboard(settings); };
    services.putOnClipboard = [](const QString& text) {
        const std::shared_ptr<Clipboard> clipboard = Clipboard::shared();
        return clipboard && clipboard->setText(text);
    };
    services.notify = [](const QString& title, const QString& body) {
        // Posting may wait for the desktop; the interface does not.
        (void)QtConcurrent::run(
            [title, body] { Notifications::shared().notify(title, body, Notifications::Category::copy, {}); });
    };
    return services;
}

// `job` is passed on as a copy, not moved: the arguments may be evaluated in any order, and a move
// could empty it before `*job` is read.
ToolsBarModel::ToolsBarModel(Model::TranscribeJobPtr job, ::Settings& settings, QObject* parent)
    : ToolsBarModel(job, settings, Services::desktop(*job, settings), parent)
{
}

ToolsBarModel::ToolsBarModel(Model::TranscribeJobPtr job, ::Settings& settings, Services services, QObject* parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_settings(settings)
    , m_services(std::move(services))
{
    // Read from `m_job`, as the parameter `job` was emptied by the move above.
    Model::TranscribeJob* raw = m_job.get();
    Model::TranscribeStatus* status = raw->status();
    for (auto signal : {&Model::TranscribeStatus::stageChanged, &Model::TranscribeStatus::progressChanged,
             &Model::TranscribeStatus::descriptionChanged})
        connect(status, signal, this, &ToolsBarModel::changed);
    for (auto signal : {&Model::TranscribeJob::isTranscribedChanged, &Model::TranscribeJob::presentationChanged,
             &Model::TranscribeJob::manageSpeakersChanged, &Model::TranscribeJob::showTranscriptPropertiesChanged})
        connect(raw, signal, this, &ToolsBarModel::changed);
    connect(raw->transcript().get(), &Model::Transcript::visibleSegmentsChanged, this, &ToolsBarModel::changed);
    // Model and language have their own handlers because they also update what was last seen and
    // feed the analytics; both still emit `changed`.
    connect(raw, &Model::TranscribeJob::modelChanged, this, &ToolsBarModel::followModel);
    connect(raw, &Model::TranscribeJob::languageChanged, this, &ToolsBarModel::followLanguage);
    // Recorded at the start so that the first real change of model is recognised as one.
    m_seenModel = raw->model() ? raw->model()->id() : QString();
    followLanguage();
}

ToolsBarModel::~ToolsBarModel() = default;

ToolsBar::Face ToolsBarModel::face() const
{
    return ToolsBar::faceOf(ToolsBar::Facts::of(*m_job));
}

ToolsBar::LanguageForm ToolsBarModel::languageForm() const
{
    const Model::Language& language = *m_job->language();
    // Without a model there is nothing to choose from, so the control is fixed on the requested
    // language and disabled.
    if (!m_job->model())
        return ToolsBar::LanguageForm{true, false, {language.requested()}, language.requested(), {}};
    return ToolsBar::languageForm(m_job->model()->model(), language.requested(), language.detected());
}

QString ToolsBarModel::modelName() const
{
    return m_job->model() ? m_job->model()->model().name() : QString();
}

QList<ToolsMenus::ModelSection> ToolsBarModel::modelSections() const
{
    const VoiceConfig::Settings* catalogue = m_settings.voiceConfig();
    if (!catalogue)
        return {};
    return ToolsMenus::modelSections(
        ToolsMenus::offeredModels(catalogue->allModels()), m_job->model() ? m_job->model()->id() : QString());
}

void ToolsBarModel::chooseModel(const VoiceConfig::ModelSettingsPtr& entry)
{
    // Choosing the model already in use changes neither the job nor the catalogue.
    if (!entry || (m_job->model() && m_job->model()->id() == entry->id()))
        return;
    m_job->setModel(entry);
    if (VoiceConfig::Settings* catalogue = m_settings.voiceConfig())
        catalogue->activate(entry);
}

void ToolsBarModel::manageModels()
{
    m_settings.setSection(SettingsSection::voiceModels);
}

void ToolsBarModel::followModel()
{
    const QString id = m_job->model() ? m_job->model()->id() : QString();
    // A signal that arrives with the same model id still refreshes the bar but is not counted as a
    // change.
    if (id != m_seenModel) {
        m_seenModel = id;
        track("App_Transcript_Toolbar_voiceModel_changed");
    }
    Q_EMIT changed();
}

QList<ToolsMenus::LanguageRow> ToolsBarModel::languageRows() const
{
    return ToolsMenus::languageRows(languageForm().options, m_job->language()->requested());
}

void ToolsBarModel::chooseLanguage(Sonari::VoiceLanguage language)
{
    const ToolsBar::LanguageForm form = languageForm();
    Model::Language& chosen = *m_job->language();
    // Takes only a language the control offers at this moment, so a choice from an outdated menu
    // is ignored after the model has changed.
    if (form.singleLanguage || !form.options.contains(language) || chosen.requested() == language)
        return;
    chosen.setRequested(language);
    // The detected language is set too because the control prefers it to the requested one: after
    // English was detected, choosing German would otherwise still show English. Choosing Auto
    // resets it to "none detected yet".
    chosen.setDetected(language);
    m_settings.general()->setInputLanguage(chosen.requested());
}

void ToolsBarModel::followLanguage()
{
    // The job may have switched to another language object; without this the former one would go
    // on triggering updates here.
    if (m_language)
        disconnect(m_language, nullptr, this, nullptr);
    m_language = m_job->language().get();
    if (m_language) {
        connect(m_language, &Model::Language::requestedChanged, this, [this] {
            const Sonari::VoiceLanguage requested = m_language->requested();
            if (m_seenLanguage && !(*m_seenLanguage == requested))
                track("App_Transcript_Toolbar_inputLanguage_changed");
            m_seenLanguage = requested;
            Q_EMIT changed();
        });
        connect(m_language, &Model::Language::detectedChanged, this, &ToolsBarModel::changed);
        // The new object may already hold another language without having signalled it, so the
        // difference is counted here. On the first call, from the constructor, nothing was seen
        // before and nothing is counted.
        if (m_seenLanguage && !(*m_seenLanguage == m_language->requested()))
            track("App_Transcript_Toolbar_inputLanguage_changed");
        m_seenLanguage = m_language->requested();
    }
    Q_EMIT changed();
}

void ToolsBarModel::refresh()
{
    track("App_Transcript_RefreshButton_clicked");
    Q_EMIT refreshRequested();
}

void ToolsBarModel::cancel()
{
    // Sends along the stage at the moment of the click, so the receiver can tell what kind of work
    // is to be stopped.
    Q_EMIT cancelRequested(m_job->status()->stage());
}

void ToolsBarModel::toggleSpeakers()
{
    m_job->setManageSpeakers(!m_job->manageSpeakers());
    // Opening the speakers closes the properties, and `toggleProperties` does the reverse, so the
    // two are not opened side by side from here. Closing one leaves the other as it is.
    if (m_job->manageSpeakers())
        m_job->setShowTranscriptProperties(false);
    track("App_Transcript_Toolbar_Speakers_clicked");
}

void ToolsBarModel::toggleProperties()
{
    m_job->setShowTranscriptProperties(!m_job->showTranscriptProperties());
    if (m_job->showTranscriptProperties())
        m_job->setManageSpeakers(false);
    track("App_Transcript_Toolbar_Properties_clicked");
}

void ToolsBarModel::togglePresentation()
{
    using Presentation = Model::TranscribeJob::Presentation;
    // Whatever presentation is not segments leads back to segments.
    const Presentation next
        = m_job->presentation() == Presentation::segments ? Presentation::transcript : Presentation::segments;
    m_job->setPresentation(next);
    // The mode is recorded as the enumerator's number, so reordering `Presentation` would change
    // the meaning of the recorded values.
    track("App_Transcript_Toolbar_viewMode_changed", {{QStringLiteral("mode"), QString::number(int(next))}});
}

bool ToolsBarModel::copy()
{
    QString text;
    // Exceptions of either kind are logged and become a plain false, so none from the preparation
    // reaches the caller.
    try {
        text = m_services.prepare ? m_services.prepare() : QString();
    } catch (const std::exception& error) {
        qCWarning(lcToolsBar) << "The transcript could not be prepared for copying:" << error.what();
        return false;
    } catch (...) {
        qCWarning(lcToolsBar) << "The transcript could not be prepared for copying";
        return false;
    }
    // An empty text counts as a failure and is not put on the clipboard, so the clipboard keeps
    // what it held.
    if (text.isEmpty() || !m_services.putOnClipboard || !m_services.putOnClipboard(text))
        return false;
    setShowsCopied(true);
    // Having `this` as its context, the timer does not call back once the model is destroyed.
    QTimer::singleShot(1000, this, [this] { setShowsCopied(false); });
    // The notification is an extra: with notifications turned off the copy still succeeds and
    // returns true.
    if (m_settings.general()->showNotifications() && m_services.notify)
        m_services.notify(QStringLiteral("Orvanta"), tr("Transcription copied"));
    return true;
}

void ToolsBarModel::setShowsCopied(bool value)
{
    // Setting the same value again stays silent, so listeners hear only of real changes.
    if (m_showsCopied == value)
        return;
    m_showsCopied = value;
    Q_EMIT showsCopiedChanged();
}

} // namespace TranscriptView
