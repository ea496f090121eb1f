#pragma once

#include "Screens/Main/Models/MediaFileList.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

class Settings;

namespace Model {

class Main;

// The mix sheet's state and work: recordings of one conversation by
// different speakers, listed with their durations, aligned by their start or
// their finish, and made into one job whose inputs share one timeline.
// Main thread only.
class MixAndTranscribe : public MediaFileList {
    Q_OBJECT

public:
    MixAndTranscribe(
        Main& main, ::Settings& settings, MediaDurations::Reader readDuration = {}, QObject* parent = nullptr);

    // The largest duration; 0 for an empty list.
    double maxDuration() const;
    // The choice of "Align files by", kept by the interface model.
    bool trailingAlignment() const;
    void setTrailingAlignment(bool trailing);
    // While the job is being made.
    bool isCreating() const { return m_creating; }
    // "Mix & Transcribe" is enabled: two files or more, and no job in making.
    bool canMix() const { return urls().size() >= 2 && !m_creating; }

    // Where each file starts on the common timeline, in seconds: aligned by
    // finish, the longest file starts at 0 and every other one ends with it;
    // aligned by start there are none.
    std::optional<QList<double>> offsets() const;
    // The parameters of "App_mixAndTranscribe_transcription_started".
    QMap<QString, QString> startedParameters() const;

    void remove(const QUrl& url);
    // Empties the list; the alignment stays.
    void reset();

    // Makes the job of all listed files in list order with their offsets and
    // makes it the current job; `finished` follows. A failure is shown in
    // the sheet's alert and the sheet stays as it was.
    void mixAndTranscribe();

    // ---- a row of the list ----
    // The share of the timeline before the file starts, and the share it
    // covers, for a bar of the whole timeline.
    static double delayFraction(double duration, double maxDuration, bool trailing);
    static double lengthFraction(double duration, double maxDuration);
    static QString tooltip(double duration, double maxDuration, bool trailing);

Q_SIGNALS:
    void trailingAlignmentChanged();
    void creatingChanged();
    // The job is current: the sheet closes.
    void finished();

private:
    void setCreating(bool creating);

    Main& m_main;
    ::Settings& m_settings;
    bool m_creating = false;
};

} // namespace Model
