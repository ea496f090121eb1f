#include "Features/Diarization/Views/SidebarView.h"

#include "Processing/Diarization/SpeakerEngineSource.h"
#include "Models/Settings/Settings.h"
#include "Models/Transcriber/Transcriber.h"
#include "Utilities/Analytics/Analytics.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/StyledButton.h"

#include "Core/Background.h"
#include "Quillon/Activity.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Diarization {

namespace {

Q_LOGGING_CATEGORY(lcSidebar, "orvanta.diarize")

using Stage = Model::TranscribeStatus::Stage;

// What the speaker model of the transcription needs, and where it goes.
QString modelFilesAndFolder()
{
    const QString files = SpeakerEngineSource::shared().modelFiles();
    return files.isEmpty() ? QStringLiteral("its model files") : files;
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace

SidebarView::SidebarView(Model::TranscribeJobPtr job, ::Settings* settings, QWidget* parent, Execute execute)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_settings(settings)
    , m_execute(execute ? std::move(execute)
                        : Execute([](Model::TranscribeJob& target, Model::JobTasks::JobTaskKey task, ::Settings& s,
                                      const QList<Transcriber::ConfigOverride>& overrides) {
                              target.execute(task, s, overrides);
                          }))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addWidget(SidebarWidgets::sectionHeadline(QStringLiteral("Auto-Detect"), this));

    m_detecting = new QWidget(this);
    auto* detecting = new QVBoxLayout(m_detecting);
    detecting->setContentsMargins(0, 12, 0, 12);
    detecting->setSpacing(8);
    m_spinner = new QProgressBar(m_detecting);
    m_spinner->setRange(0, 0); // busy
    m_spinner->setTextVisible(false);
    detecting->addWidget(m_spinner);
    m_activityText = secondaryLabel(QStringLiteral("Detecting speakers..."), m_detecting);
    QFont medium = m_activityText->font();
    medium.setPointSize(13);
    medium.setWeight(QFont::Medium);
    m_activityText->setFont(medium);
    m_activityText->setAlignment(Qt::AlignHCenter);
    detecting->addWidget(m_activityText);
    m_cancel = new Styles::StyledButton(QStringLiteral("Cancel"), Styles::CustomRedButtonStyle{}, m_detecting);
    m_cancel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    detecting->addSpacing(4);
    detecting->addWidget(m_cancel);

    m_idle = new QWidget(this);
    auto* idle = new QVBoxLayout(m_idle);
    idle->setContentsMargins(0, 0, 0, 0);
    m_run = new Styles::StyledButton(QStringLiteral("Run Speaker Detection"), Styles::CustomBlueButtonStyle{true}, m_idle);
    m_run->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    idle->addWidget(m_run);
    m_caption = secondaryLabel(QString(), m_idle);
    m_caption->setWordWrap(true);
    QFont caption = m_caption->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_caption->setFont(caption);
    idle->addWidget(m_caption);

    auto* bodyHolder = new QWidget(this);
    m_body = new QStackedLayout(bodyHolder);
    m_body->addWidget(m_detecting);
    m_body->addWidget(m_idle);
    column->addWidget(bodyHolder);
    column->addStretch();

    connect(m_run, &QAbstractButton::clicked, this, &SidebarView::runDetection);
    connect(m_cancel, &QAbstractButton::clicked, this, &SidebarView::cancelDetection);
    connect(m_job->status(), &Model::TranscribeStatus::stageChanged, this, &SidebarView::refresh);
    connect(m_job->status(), &Model::TranscribeStatus::descriptionChanged, this, &SidebarView::refresh);
    connect(m_job.get(), &Model::TranscribeJob::modelChanged, this, &SidebarView::refresh);
    connect(m_job->speakerModelsDownload(), &Quillon::Activity::statusChanged, this, &SidebarView::refresh);
    connect(m_job->speakerModelsDownload(), &Quillon::Activity::progressChanged, this, &SidebarView::refresh);
    refresh();
}

SidebarView::~SidebarView()
{
    if (m_preparing)
        m_preparing->request_stop();
}

bool SidebarView::isJobComplete() const
{
    const Stage stage = m_job->status()->stage();
    return stage == Stage::done || stage == Stage::cancelled || stage == Stage::failed;
}

bool SidebarView::canRunDiarization() const
{
    return isJobComplete() && m_job->model() && m_job->model()->model().supportsSpeakers()
        && SpeakerEngineSource::shared().isAvailable();
}

bool SidebarView::showsDetecting() const
{
    return m_body->currentWidget() == m_detecting;
}

void SidebarView::refresh()
{
    const Stage stage = m_job->status()->stage();
    const bool detecting = stage == Stage::detectingSpeakers;
    const Quillon::Activity* download = m_job->speakerModelsDownload();
    const bool downloading = download->status().is(Quillon::Status::active());
    m_body->setCurrentWidget(detecting || downloading || m_preparing ? m_detecting : m_idle);
    // "Cancel" stops the whole transcription, so it is offered only once
    // the speakers are all that is left of it; a preparation of the models
    // alone it stops at any time.
    m_cancel->setVisible(detecting || m_preparing);
    if (downloading) {
        m_spinner->setRange(0, 100);
        m_spinner->setValue(download->asPercentage());
        m_activityText->setText(QStringLiteral("Downloading speaker models... %1%").arg(download->asPercentage()));
    } else {
        m_spinner->setRange(0, 0); // busy
        m_activityText->setText(
            m_preparing ? QStringLiteral("Preparing speaker models...") : QStringLiteral("Detecting speakers..."));
    }
    const bool can = canRunDiarization();
    m_run->setEnabled(can);
    m_run->setButtonStyle(can ? Styles::ButtonStyle(Styles::CustomBlueButtonStyle{true})
                              : Styles::ButtonStyle(Styles::CustomGrayButtonStyle{}));
    // A finished run that could not find speakers says why in its status.
    const QString description = m_job->status()->description();
    const bool runHasNote = stage == Stage::done && !description.isEmpty()
        && description != Model::TranscribeStatus::rawValue(Stage::done);
    if (!m_job->model() || !m_job->model()->model().supportsSpeakers()) {
        m_caption->setText(QStringLiteral("Current model does not support speaker detection."));
    } else if (!SpeakerEngineSource::shared().isAvailable()) {
        m_caption->setText(QStringLiteral("Speaker detection needs %1.").arg(modelFilesAndFolder()));
    } else if (!m_problem.isEmpty()) {
        m_caption->setText(m_problem);
    } else if (runHasNote) {
        m_caption->setText(description);
    } else {
        m_caption->setText(QStringLiteral("Currently supports up to 4 speakers."));
    }
}

void SidebarView::runDetection()
{
    if (!canRunDiarization() || m_preparing)
        return;
    m_problem.clear();
    // The re-run throws the transcript and its edits away: it is offered
    // only once the models it needs are here.
    if (SpeakerEngineSource::shared().hasModels())
        askToRetranscribe();
    else
        prepareModels();
}

void SidebarView::prepareModels()
{
    struct Outcome {
        bool cancelled = false;
        QString problem;
    };
    m_preparing = std::make_shared<std::stop_source>();
    refresh();
    Core::runBlocking([job = m_job, stop = m_preparing->get_token()] {
        Outcome outcome;
        try {
            Transcriber::ensureSpeakerModels(job, stop);
        } catch (...) {
            outcome.cancelled = stop.stop_requested();
            if (!outcome.cancelled)
                outcome.problem = Core::messageOf(std::current_exception());
        }
        return outcome;
    }).then(this, [this](const Outcome& outcome) {
        m_preparing.reset();
        if (!outcome.problem.isEmpty()) {
            qCWarning(lcSidebar).noquote() << "Speaker detection cannot run:" << outcome.problem;
            m_problem = QStringLiteral("The speaker models are not available: %1").arg(outcome.problem);
        }
        refresh();
        if (!outcome.problem.isEmpty())
            reportUnavailable(outcome.problem);
        else if (!outcome.cancelled && canRunDiarization())
            askToRetranscribe();
    });
}

void SidebarView::reportUnavailable(const QString& reason)
{
    if (m_unavailable)
        m_unavailable->close();
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Speaker Detection"),
        QStringLiteral("The speaker models are not available."), QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QStringLiteral("%1\n\nThe transcript has not been changed. Connect to the internet and "
                                             "choose Run Speaker Detection again, or put %2.")
                                  .arg(reason, modelFilesAndFolder()));
    // The reason comes from a server or the file system: shown as written.
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    alert->setEscapeButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    m_unavailable = alert;
    alert->open();
}

void SidebarView::askToRetranscribe()
{
    if (m_alert)
        return;
    auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Re-run Transcription?"),
        QStringLiteral("Re-run Transcription?"), QMessageBox::NoButton, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QStringLiteral("Speaker detection requires re-running the transcription. All changes to "
                                             "the current transcript will be lost."));
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QPushButton* rerun = alert->addButton(QStringLiteral("Re-run"), QMessageBox::DestructiveRole);
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::buttonClicked, this, [this, rerun](QAbstractButton* button) {
        if (button == rerun)
            retranscribe();
    });
    m_alert = alert;
    alert->open();
}

void SidebarView::retranscribe()
{
    if (m_settings) {
        m_execute(*m_job, Model::JobTasks::JobTaskKey::transcript, *m_settings,
            {Transcriber::ConfigOverride{&Transcriber::TranscriberConfig::shouldDiarize, true}});
    }
    Analytics::instance().track(QStringLiteral("App_Transcript_Sidebar_Speakers_Retranscribe_clicked"));
    Q_EMIT retranscribeRequested();
}

void SidebarView::cancelDetection()
{
    if (m_preparing)
        m_preparing->request_stop();
    if (m_job->tasks().has(Model::JobTasks::JobTaskKey::transcript)) {
        // A failed cancellation is ignored: the work may have ended meanwhile.
        m_job->tasks().cancel(Model::JobTasks::JobTaskKey::transcript).onFailed(this, [] {});
    }
    Analytics::instance().track(QStringLiteral("App_Transcript_Sidebar_Speakers_AutoDetect_Cancel_clicked"));
    Q_EMIT cancelRequested();
}

} // namespace Diarization
