#include "Features/Diarization/Views/SidebarView.h"

#include "Features/Diarization/Services/ONNX.h"
#include "Features/Diarization/Services/SpeakerEngineSource.h"
#include "Models/Settings/Settings.h"
#include "Utilities/Analytics/Analytics.h"
#include "Views/Components/SidebarWidgets.h"
#include "Views/Styles/StyledButton.h"

#include "Quillon/Activity.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace Diarization {

namespace {

using Stage = Model::TranscribeStatus::Stage;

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

    connect(m_run, &QAbstractButton::clicked, this, &SidebarView::askToRetranscribe);
    connect(m_cancel, &QAbstractButton::clicked, this, &SidebarView::cancelDetection);
    connect(m_job->status(), &Model::TranscribeStatus::stageChanged, this, &SidebarView::refresh);
    connect(m_job.get(), &Model::TranscribeJob::modelChanged, this, &SidebarView::refresh);
    connect(m_job->speakerModelsDownload(), &Quillon::Activity::statusChanged, this, &SidebarView::refresh);
    connect(m_job->speakerModelsDownload(), &Quillon::Activity::progressChanged, this, &SidebarView::refresh);
    refresh();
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
    const bool detecting = m_job->status()->stage() == Stage::detectingSpeakers;
    const Quillon::Activity* download = m_job->speakerModelsDownload();
    const bool downloading = download->status().is(Quillon::Status::active());
    m_body->setCurrentWidget(detecting || downloading ? m_detecting : m_idle);
    // "Cancel" stops the whole transcription, so it is offered only once
    // the speakers are all that is left of it.
    m_cancel->setVisible(detecting);
    if (downloading) {
        m_spinner->setRange(0, 100);
        m_spinner->setValue(download->asPercentage());
        m_activityText->setText(QStringLiteral("Downloading speaker models... %1%").arg(download->asPercentage()));
    } else {
        m_spinner->setRange(0, 0); // busy
        m_activityText->setText(QStringLiteral("Detecting speakers..."));
    }
    const bool can = canRunDiarization();
    m_run->setEnabled(can);
    m_run->setButtonStyle(can ? Styles::ButtonStyle(Styles::CustomBlueButtonStyle{true})
                              : Styles::ButtonStyle(Styles::CustomGrayButtonStyle{}));
    if (!m_job->model() || !m_job->model()->model().supportsSpeakers()) {
        m_caption->setText(QStringLiteral("Current model does not support speaker detection."));
    } else if (!SpeakerEngineSource::shared().isAvailable()) {
        const Speakers::ONNX segmentation(Speakers::ONNX::segmentation);
        const Speakers::ONNX embedding(Speakers::ONNX::embedding);
        m_caption->setText(QStringLiteral("Speaker detection needs %1 and %2 in %3.")
                               .arg(segmentation.fileName(), embedding.fileName(),
                                   QDir::toNativeSeparators(QFileInfo(segmentation.localPath()).absolutePath())));
    } else {
        m_caption->setText(QStringLiteral("Currently supports up to 4 speakers."));
    }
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
    if (m_job->tasks().has(Model::JobTasks::JobTaskKey::transcript)) {
        // A failed cancellation is ignored: the work may have ended meanwhile.
        m_job->tasks().cancel(Model::JobTasks::JobTaskKey::transcript).onFailed(this, [] {});
    }
    Analytics::instance().track(QStringLiteral("App_Transcript_Sidebar_Speakers_AutoDetect_Cancel_clicked"));
    Q_EMIT cancelRequested();
}

} // namespace Diarization
