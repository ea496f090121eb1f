#pragma once

#include "Models/JobState/JobState.h"
#include "Models/TrascribeJob/JobName.h"
#include "Models/TrascribeJob/Language.h"
#include "Models/TrascribeJob/Tasks.h"
#include "Models/TrascribeJob/TranscribeStatus.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"

#include "Models/VoiceConfig/ModelSettings.h"
#include "Models/Transcriber/WorkingJobs.h"
#include "Quillon/Activity.h"
#include "Store/Model/JobCategory.h"
#include "Store/Store/JobStore.h"
#include "Utilities/Audio/AudioMap.h"

#include <QDateTime>
#include <QFuture>
#include <QHashFunctions>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class Document;
class Settings;

namespace VoiceConfig {
class Settings;
}

namespace Model {

class TranscribeJob;
using TranscribeJobPtr = std::shared_ptr<TranscribeJob>;

// One open transcription job: its store, the shared mirror of the stored
// job, its transcript, status, languages, speech model and audio map, and
// the flags of the windows that show it. Main thread only; every assignment
// of a published property is announced, also of an equal value.
//
// Jobs are made by the three asynchronous constructors: from an opened
// document package, from input media files, or from a stored job. Two jobs
// over the same stored job are equal.
class TranscribeJob : public QObject, public std::enable_shared_from_this<TranscribeJob> {
    Q_OBJECT
    Q_PROPERTY(bool isTranscribed READ isTranscribed NOTIFY isTranscribedChanged)
    Q_PROPERTY(bool isTranscoded READ isTranscoded NOTIFY isTranscodedChanged)
    Q_PROPERTY(bool justify READ justify WRITE setJustify NOTIFY justifyChanged)
    Q_PROPERTY(bool saved READ saved WRITE setSaved NOTIFY savedChanged)
    Q_PROPERTY(Presentation presentation READ presentation WRITE setPresentation NOTIFY presentationChanged)
    Q_PROPERTY(bool manageSpeakers READ manageSpeakers WRITE setManageSpeakers NOTIFY manageSpeakersChanged)
    Q_PROPERTY(bool showTranscriptProperties READ showTranscriptProperties WRITE setShowTranscriptProperties NOTIFY
            showTranscriptPropertiesChanged)
    Q_PROPERTY(bool showSummaryProperties READ showSummaryProperties WRITE setShowSummaryProperties NOTIFY
            showSummaryPropertiesChanged)
    Q_PROPERTY(quint32 maxSpeakers READ maxSpeakers WRITE setMaxSpeakers NOTIFY maxSpeakersChanged)
    Q_PROPERTY(bool isReadyToRecognizeSpeakers READ isReadyToRecognizeSpeakers WRITE setIsReadyToRecognizeSpeakers
            NOTIFY isReadyToRecognizeSpeakersChanged)
    Q_PROPERTY(bool showSaveInProgressAlert READ showSaveInProgressAlert WRITE setShowSaveInProgressAlert NOTIFY
            showSaveInProgressAlertChanged)
    Q_PROPERTY(bool isSummarizing READ isSummarizing WRITE setIsSummarizing NOTIFY isSummarizingChanged)

public:
    using Language = Model::Language;
    using JobName = Model::JobName;
    using TranscribeStatus = Model::TranscribeStatus;
    using Stage = TranscribeStatus::Stage;
    using Transcript = Model::Transcript;
    using Tasks = JobTasks;

    // How the transcript window shows the job.
    enum class Presentation { transcript, segments };
    Q_ENUM(Presentation)

    // ---- constructors; each completes on the main thread ----

    // A done job over a new job directory made from the package: its media
    // copied in, its transcript imported, marked saved and transcribed. Fails
    // with the error of the failing step; a job directory made before the
    // failure is removed again.
    static QFuture<TranscribeJobPtr> fromDocument(const Document& document, ::Settings& settings);
    // A new, untranscribed job of `category` over copies of `inputs`, with
    // the active speech model and the input language setting as the
    // requested language; the detected one stays unset (auto) until an
    // engine reports one. The input of a download job is deleted afterwards
    // when it lies in the application's own download or temporary folder and
    // the job holds its copy. Fails like `fromDocument`. A meeting's link and
    // service that cannot be stored do not fail it: the job is kept, and
    // `unstoredDetails` tells what is missing from its record. `writer`
    // replaces the store's record writer (tests).
    static QFuture<TranscribeJobPtr> create(Store::JobCategory category, const QList<QUrl>& inputs,
        const std::optional<QString>& name, const std::optional<QList<double>>& offsets, ::Settings& settings,
        const std::optional<QString>& meetingURL = std::nullopt,
        const std::optional<QString>& meetingService = std::nullopt,
        std::function<void(const QString& path, const QByteArray& bytes)> writer = {});
    // The job over a store that is already open (history, links). Done when
    // its record says it was transcribed; failed with `interruptedDescription`
    // when its last run ended with the process that ran it; else at none.
    static QFuture<TranscribeJobPtr> open(std::shared_ptr<Store::JobStore> store, ::Settings& settings);
    // What the status of a job says whose transcription was interrupted.
    static QString interruptedDescription();
    // Waits for `made` to end: the job, or what went wrong in words the
    // user can read. Off the main thread only, since the making may need it.
    static std::variant<TranscribeJobPtr, QString> awaitMade(QFuture<TranscribeJobPtr> made);

    // The offered model with that id when it is downloaded or a cloud
    // model, else the catalogue's stand-in for a missing model.
    static VoiceConfig::ModelSettingsPtr chooseModel(const VoiceConfig::Settings& catalogue, const QString& id);

    ~TranscribeJob() override;

    // ---- constant fields ----

    const std::shared_ptr<Store::JobStore>& store() const { return m_store; }
    const std::shared_ptr<JobState>& jobState() const { return m_jobState; }
    const QString& id() const { return m_id; }
    const QList<QUrl>& inputs() const { return m_inputs; }
    const QList<Store::LinkableArtefact>& originals() const { return m_originals; }
    JobName* name() const { return m_jobState->name(); }
    const QUrl& meta() const { return m_meta; }
    // The job's running work, at most one piece per kind.
    Tasks& tasks() const { return *m_tasks; }

    // ---- published ----

    bool isTranscribed() const { return m_isTranscribed; }
    bool isTranscoded() const { return m_isTranscoded; }
    const VoiceConfig::ModelSettingsPtr& model() const { return m_model; }
    // Writes the model and the language to the store.
    void setModel(VoiceConfig::ModelSettingsPtr model);
    const std::shared_ptr<Language>& language() const { return m_language; }
    // Writes the model and the language to the store.
    void setLanguage(std::shared_ptr<Language> language);
    bool justify() const { return m_justify; }
    void setJustify(bool value);
    bool saved() const { return m_saved; }
    void setSaved(bool value);
    Presentation presentation() const { return m_presentation; }
    void setPresentation(Presentation value);
    bool manageSpeakers() const { return m_manageSpeakers; }
    void setManageSpeakers(bool value);
    bool showTranscriptProperties() const { return m_showTranscriptProperties; }
    void setShowTranscriptProperties(bool value);
    bool showSummaryProperties() const { return m_showSummaryProperties; }
    void setShowSummaryProperties(bool value);
    std::uint32_t maxSpeakers() const { return m_maxSpeakers; }
    void setMaxSpeakers(std::uint32_t value);
    const std::optional<QUrl>& downloadedURL() const { return m_downloadedURL; }
    void setDownloadedURL(const std::optional<QUrl>& value);
    const std::optional<QUrl>& shareLinkURL() const { return m_shareLinkURL; }
    void setShareLinkURL(const std::optional<QUrl>& value);
    const std::optional<QDateTime>& shareLinkExpiry() const { return m_shareLinkExpiry; }
    void setShareLinkExpiry(const std::optional<QDateTime>& value);
    // What `create` could not store in the new job's record (its meeting's
    // link or service), as a sentence for the user; none when all was
    // stored.
    const std::optional<QString>& unstoredDetails() const { return m_unstoredDetails; }
    const TranscriptPtr& transcript() const { return m_transcript; }
    TranscribeStatus* status() const { return m_status; }
    Audio::AudioMap* audio() const { return m_audio; }
    // The download of the speaker models that a transcription of this job
    // started because they were missing: active at the fraction received
    // while it runs, then done or failed; unknown when none ran.
    Quillon::Activity* speakerModelsDownload() const { return m_speakerModelsDownload; }
    bool isReadyToRecognizeSpeakers() const { return m_isReadyToRecognizeSpeakers; }
    void setIsReadyToRecognizeSpeakers(bool value);
    bool showSaveInProgressAlert() const { return m_showSaveInProgressAlert; }
    void setShowSaveInProgressAlert(bool value);
    bool isSummarizing() const { return m_isSummarizing; }
    void setIsSummarizing(bool value);
    // The application quits while the job works: a transcription stopped
    // from now on is left interrupted, for the next start to offer again,
    // rather than finished with the segments it had.
    bool isQuitting() const { return m_isQuitting; }
    void setQuitting() { m_isQuitting = true; }

    // ---- operations ----

    // Back to the state before transcription: stage none, an empty
    // transcript, speakers not recognised. Fails with the transcript's error.
    QFuture<void> reset();
    // Renames the stored job; the name object follows the store's next
    // snapshot. Fails with the store's error.
    QFuture<void> rename(const QString& name);
    // The text the copy action puts on the clipboard: the visible segments
    // as timed blocks, the justified text, or the plain text, by the
    // presentation.
    QString prepareForClipboard(const ::Settings& settings) const;
    // The job was opened interrupted and no run has begun since: showing it
    // offers the restart instead of starting one.
    bool waitsForRestart() const;
    // Advances the status along the pipeline.
    void nextStage();
    // Starts the work of `task` anew: running work of that kind is stopped
    // and awaited first. Returns at once; failures show in the status.
    void execute(Tasks::JobTaskKey task, ::Settings& settings,
        const QList<Transcriber::ConfigOverride>& overrides = {});

    friend bool operator==(const TranscribeJob& a, const TranscribeJob& b) { return a.m_id == b.m_id; }

Q_SIGNALS:
    void isTranscribedChanged();
    void isTranscodedChanged();
    void modelChanged();
    void languageChanged();
    void justifyChanged();
    void savedChanged();
    void presentationChanged();
    void manageSpeakersChanged();
    void showTranscriptPropertiesChanged();
    void showSummaryPropertiesChanged();
    void maxSpeakersChanged();
    void downloadedURLChanged();
    void shareLinkURLChanged();
    void shareLinkExpiryChanged();
    void isReadyToRecognizeSpeakersChanged();
    void showSaveInProgressAlertChanged();
    void isSummarizingChanged();
    // A write of the model and language failed; the next change writes
    // both again.
    void writeFailed(const QString& message);

private:
    // The run records the flags as its stages end.
    friend class ::Transcriber;
    void setIsTranscoded(bool value);
    void setIsTranscribed(bool value);

    // What the designated initializer is handed.
    struct Parts {
        std::shared_ptr<Store::JobStore> store;
        QList<QUrl> inputs;
        VoiceConfig::ModelSettingsPtr model;
        Sonari::VoiceLanguage requested = Sonari::VoiceLanguage::auto_;
        Sonari::VoiceLanguage detected = Sonari::VoiceLanguage::auto_;
        TranscriptPtr transcript;
    };

    TranscribeJob(const Parts& parts, const Store::LinkableJob& job, std::shared_ptr<JobState> state);

    static QFuture<TranscribeJobPtr> assemble(Parts parts);
    void trackJobState();
    void writeModelAndLanguage();
    template <typename T> void publish(T& field, const T& value, void (TranscribeJob::*changed)());

    const std::shared_ptr<Store::JobStore> m_store;
    const std::shared_ptr<JobState> m_jobState;
    const QString m_id;
    // A job open anywhere (the main window, a batch, a watched folder's
    // worker, an export) is passed over by the clean-up.
    const WorkingJobs::Hold m_held;
    const QList<QUrl> m_inputs;
    const QList<Store::LinkableArtefact> m_originals;
    const QUrl m_meta;
    const std::unique_ptr<Tasks> m_tasks = std::make_unique<Tasks>();

    bool m_isTranscribed = false;
    bool m_isTranscoded = false;
    VoiceConfig::ModelSettingsPtr m_model;
    std::shared_ptr<Language> m_language;
    bool m_justify = true;
    bool m_saved = false;
    Presentation m_presentation = Presentation::segments;
    bool m_manageSpeakers = false;
    bool m_showTranscriptProperties = false;
    bool m_showSummaryProperties = false;
    std::uint32_t m_maxSpeakers = 4;
    std::optional<QUrl> m_downloadedURL;
    std::optional<QUrl> m_shareLinkURL;
    std::optional<QDateTime> m_shareLinkExpiry;
    std::optional<QString> m_unstoredDetails;
    TranscriptPtr m_transcript;
    TranscribeStatus* const m_status;
    Audio::AudioMap* const m_audio;
    Quillon::Activity* const m_speakerModelsDownload;
    bool m_isReadyToRecognizeSpeakers = false;
    bool m_showSaveInProgressAlert = false;
    bool m_isSummarizing = false;
    bool m_isQuitting = false;
};

inline size_t qHash(const TranscribeJob& job, size_t seed = 0) noexcept
{
    return ::qHash(job.id(), seed);
}

} // namespace Model
