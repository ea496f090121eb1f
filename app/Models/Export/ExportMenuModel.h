#pragma once

#include "Utilities/Audio/AudioItem.h"
#include "Utilities/FileSystem/UTType.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace Audio {
class AudioMap;
class Exporter;
} // namespace Audio

namespace Model {
class BusyProcess;
}

// The export menu of one job without its widgets: its entries, built from
// the job's audio map as it stands, and what each entry does (the wizard for
// text, m4a audio, a copy of the source video, the document package). Every
// export asks for its destination first, shows the busy overlay while it
// runs, reveals the written file and raises an alert when it fails. Main
// thread only.
class ExportMenuModel : public QObject {
    Q_OBJECT

public:
    enum class Action { none, text, allAudio, item, track, video, document };

    // One line of the menu.
    struct Entry {
        enum class Kind { action, separator, header, submenu };

        Kind kind = Kind::action;
        QString title;
        Action action = Action::none;
        // The item's media file (actions item and track) and the track's
        // identifier (action track).
        QString binary;
        qint32 trackId = 0;
        // Ctrl+S for the package.
        QString shortcut;
        QList<Entry> entries; // submenu

        static Entry separator() { return {Kind::separator}; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // One source medium of the job.
    struct SourceFile {
        QString path;
        QString ext;
    };

    // What the menu needs of its job.
    struct Job {
        QString id;
        QPointer<Audio::AudioMap> audio;
        std::function<QString()> title;
        // The media files of the job's source artefacts, in order.
        std::function<QList<SourceFile>()> sources;
        // Asks where to save the job as a document package, writes and
        // reveals it; answers whether it wrote (false when the user
        // cancelled). Fails with the error that stopped it.
        std::function<QFuture<bool>()> savePackage;
        std::function<void(bool)> setSaved;
    };

    // Where results go; the defaults reach the desktop.
    struct Services {
        std::function<std::shared_ptr<Audio::Exporter>(const Audio::AudioMap&)> audioExporter;
        std::function<void(const QUrl&)> reveal;
        // A modal alert with one button.
        std::function<void(const QString& message, const QString& detail)> showAlert;

        static Services desktop();
    };

    ExportMenuModel(
        Job job, Model::BusyProcess& busy, Services services = Services::desktop(), QObject* parent = nullptr);
    ~ExportMenuModel() override;

    const Job& job() const { return m_job; }

    // The whole menu: "Text", the "Audio" submenu, the "Video" submenu while
    // the job has a video source, and the "Orvanta" submenu.
    QList<Entry> entries() const;
    // The Audio submenu for a map's items.
    static QList<Entry> audioEntries(const QList<Audio::AudioItem>& items, bool isCompatible);

    // The first source whose extension names a video or movie type (any
    // case); fixed when the menu is made.
    const std::optional<SourceFile>& videoSource() const { return m_video; }
    static std::optional<SourceFile> firstVideo(const QList<SourceFile>& sources);

    // Whether an export it started still runs.
    bool exporting() const { return m_running > 0; }

    // Runs what an entry of `entries()` stands for.
    void trigger(const Entry& entry);

    void openPreview();
    void exportAllAudio();
    void exportItem(const QString& binary);
    void exportTrack(const QString& binary, qint32 trackId);
    void exportVideo();
    void saveDocument();

Q_SIGNALS:
    // An export ended: written (with its file) or not.
    void exportEnded(bool written, const QUrl& destination);

private:
    // `panelTitle` names what is saved: the panel asks for a file name.
    std::optional<QUrl> askDestination(const QString& ext, const QList<UTType>& types, const QString& panelTitle);
    void runAudio(const QUrl& destination, std::function<void(Audio::Exporter&, const QString&)> work);
    void finish(bool written, const QUrl& destination, const QString& failure, const QString& alertMessage);
    static void finishOrEnd(const QPointer<ExportMenuModel>& self, const QPointer<Model::BusyProcess>& busy,
        bool written, const QUrl& destination, const QString& failure, const QString& alertMessage);
    std::optional<Audio::AudioItem> itemOf(const QString& binary) const;

    Job m_job;
    QPointer<Model::BusyProcess> m_busy;
    Services m_services;
    std::optional<SourceFile> m_video;
    int m_running = 0;
};

// Counts the running exports of one busy state: the overlay shows while any
// runs and clears when the last one ends. Lives as a child of the busy state.
class BusyExports : public QObject {
    Q_OBJECT

public:
    static BusyExports& of(Model::BusyProcess& busy);

    void begin();
    void end();
    // A cancelled panel: clears the overlay unless an export runs.
    void cancelled();
    int running() const { return m_running; }

private:
    explicit BusyExports(Model::BusyProcess& busy);

    Model::BusyProcess& m_busy;
    int m_running = 0;
};
