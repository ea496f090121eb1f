#pragma once

#include "Models/TrascribeJob/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

namespace Model {

// Which stage a job's work is in, how far it got within it, the line shown
// to the user, and when the current transcription began. Main thread only;
// workers hop there before they move it. Every assignment is announced.
class TranscribeStatus : public QObject {
    Q_OBJECT
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString description READ description NOTIFY descriptionChanged)

public:
    // The raw values are what the user reads for a stage.
    enum class Stage { transcripting, transcoding, detectingSpeakers, cancelled, failed, done, none };
    Q_ENUM(Stage)

    using Callback = std::function<void(Stage)>;

    static QString rawValue(Stage stage);
    // Exactly the seven raw values; nothing for any other text.
    static std::optional<Stage> fromRawValue(QStringView text);

    // The stage after `stage` along the pipeline: none, transcoding,
    // transcripting, done; detecting speakers also ends in done; the three
    // final stages stay.
    static Stage next(Stage stage);

    explicit TranscribeStatus(Clock clock = {}, QObject* parent = nullptr);

    Stage stage() const { return m_stage; }
    double progress() const { return m_progress; }
    const QString& description() const { return m_description; }
    // While transcripting, transcoding or detecting speakers.
    bool isActive() const;
    // Seconds left, projected from the progress of the transcription proper;
    // nothing in other stages or before 1 % is done.
    std::optional<double> estimatedTimeRemaining() const;

    // Moves to `stage`. A detail text replaces the description at once; the
    // stage already held keeps its progress and start time and calls no
    // callback. A new stage starts at progress 0 with the detail or the
    // stage's raw value, and the callback receives it.
    void progress(Stage stage, const std::optional<QString>& details = std::nullopt, const Callback& callback = {});
    // The fraction alone; stage and start time stay.
    void progress(double value);
    void progress(double value, const std::optional<QString>& description);

Q_SIGNALS:
    void stageChanged();
    void progressChanged();
    void descriptionChanged();

private:
    void setDescription(const QString& text);

    Clock m_clock;
    Stage m_stage = Stage::none;
    double m_progress = 0;
    QString m_description;
    std::optional<QDateTime> m_startTime;
};

} // namespace Model
