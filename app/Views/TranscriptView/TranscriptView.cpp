#include "Views/TranscriptView/TranscriptView.h"

#include "Views/TranscriptView/ExportPreview/ExportPreviewView.h"
#include "Views/TranscriptView/TrascriptContentView.h"

#include "Models/Export/ExportPreviewRequests.h"
#include "Models/Main/Main.h"
#include "Models/Settings/Settings.h"
#include "Models/TranscriptView/EditorSettings.h"
#include "Models/TranscriptView/PlayerControl.h"
#include "Models/TrascribeJob/TranscribeJob.h"
#include "Services/MediaPlayer/MediaPlayer.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <vector>

namespace TranscriptView {

TranscriptView::TranscriptView(
    std::shared_ptr<Model::TranscribeJob> job, Model::Main& model, Settings& settings, QWidget* parent)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_model(&model)
    , m_settings(&settings)
    , m_stage(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_player(new MediaPlayerControl(model.player(), this))
{
    setObjectName(QStringLiteral("TranscriptView"));
    m_content = new TrascriptContentView(m_job->transcript(), m_job->status(), m_job->language().get(),
        EditorSettings::from(settings), m_player, nullptr, this);

    m_stage->setTextFormat(Qt::PlainText);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);

    auto* status = new QWidget(this);
    auto* statusRow = new QVBoxLayout(status);
    statusRow->setContentsMargins(16, 8, 16, 4);
    statusRow->setSpacing(4);
    statusRow->addWidget(m_stage);
    statusRow->addWidget(m_progress);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(status);
    column->addWidget(m_content, 1);

    Model::TranscribeStatus* jobStatus = m_job->status();
    connect(jobStatus, &Model::TranscribeStatus::stageChanged, this, &TranscriptView::followStatus);
    connect(jobStatus, &Model::TranscribeStatus::progressChanged, this, &TranscriptView::followStatus);
    connect(jobStatus, &Model::TranscribeStatus::descriptionChanged, this, &TranscriptView::followStatus);
    followStatus();

    connect(&ExportPreviewRequests::shared(), &ExportPreviewRequests::openExportPreview, this,
        [this](const QString& jobId) {
            if (jobId == m_job->id() && m_settings)
                ExportPreviewView::open(*m_job, *m_settings, window());
        });

    // Coming on screen: a fresh player with this job's media, placed where
    // the job's record says.
    if (MediaPlayer* player = model.player())
        player->reset();
    QList<QUrl> inputs;
    std::vector<double> offsets;
    bool placed = false;
    for (const auto& original : m_job->originals()) {
        inputs.append(original.binary());
        offsets.push_back(original.offset().value_or(0));
        placed = placed || original.offset().has_value();
    }
    if (!placed)
        offsets.clear();
    model.loadMediaIntoPlayer(inputs, model.trailingAlignment(), offsets);

    if (jobStatus->stage() != Model::TranscribeStatus::Stage::done)
        m_job->execute(Model::JobTasks::JobTaskKey::transcript, settings);
}

TranscriptView::~TranscriptView()
{
    // Speakers first: their detection reads what the transcription writes.
    for (const auto key : {Model::JobTasks::JobTaskKey::speakers, Model::JobTasks::JobTaskKey::transcript}) {
        if (m_job->tasks().has(key))
            m_job->tasks().cancel(key);
    }
    if (m_model) {
        if (MediaPlayer* player = m_model->player()) {
            player->stop();
            m_model->setDetachedVideoShown(false);
            player->reset();
        }
    }
}

void TranscriptView::followStatus()
{
    const Model::TranscribeStatus* status = m_job->status();
    m_stage->setText(status->description());
    m_progress->setValue(int(status->progress() * 1000));
    m_progress->setVisible(status->isActive());
}

} // namespace TranscriptView
