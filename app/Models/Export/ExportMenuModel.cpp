#include "Models/Export/ExportMenuModel.h"

#include "Models/Document/Document.h"
#include "Models/Export/ExportFileName.h"
#include "Models/Export/ExportPreviewRequests.h"
#include "Models/BusyProcess/BusyProcess.h"
#include "Processing/AudioExport/AudioExporter.h"
#include "Models/Transcriber/WorkingJobs.h"
#include "Utilities/Analytics/Analytics.h"
#include "Utilities/Audio/AudioMap.h"
#include "Utilities/Fatals/ModalAlert.h"
#include "Utilities/FileSystem/AtomicFile.h"
#include "Utilities/FileSystem/Files.h"

#include "Core/MainThread.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent>

Q_LOGGING_CATEGORY(lcExportMenu, "orvanta.ExportMenu")

namespace {

const QString kM4a = QStringLiteral("m4a");
const QString kAudioPanelTitle = QStringLiteral("Export Audio");

ExportMenuModel::Entry action(QString title, ExportMenuModel::Action action, QString binary = {}, qint32 track = 0)
{
    ExportMenuModel::Entry entry;
    entry.title = std::move(title);
    entry.action = action;
    entry.binary = std::move(binary);
    entry.trackId = track;
    return entry;
}

ExportMenuModel::Entry submenu(QString title, QList<ExportMenuModel::Entry> entries)
{
    ExportMenuModel::Entry entry;
    entry.kind = ExportMenuModel::Entry::Kind::submenu;
    entry.title = std::move(title);
    entry.entries = std::move(entries);
    return entry;
}

// Copies `source` to `destination` through a temporary beside it, so an
// existing file is replaced only by a complete copy. Throws Core::Error.
void copyFile(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Core::Error(QStringLiteral("Unable to read \"%1\": %2").arg(source, in.errorString()));
    Store::AtomicFile out(destination, Store::AtomicFile::Access::shared);
    constexpr qint64 chunk = 1 << 20;
    while (!in.atEnd()) {
        const QByteArray bytes = in.read(chunk);
        if (bytes.isEmpty() && in.error() != QFileDevice::NoError)
            throw Core::Error(QStringLiteral("Unable to read \"%1\": %2").arg(source, in.errorString()));
        out.write(bytes);
    }
    out.commit();
}

QString messageOf(const std::exception& error)
{
    if (const auto* known = dynamic_cast<const Core::Error*>(&error))
        return known->userMessage();
    return QString::fromUtf8(error.what());
}

} // namespace

// ---- busy ----

BusyExports::BusyExports(Model::BusyProcess& busy)
    : QObject(&busy)
    , m_busy(busy)
{
    setObjectName(QStringLiteral("BusyExports"));
}

BusyExports& BusyExports::of(Model::BusyProcess& busy)
{
    if (auto* existing = busy.findChild<BusyExports*>(QStringLiteral("BusyExports"), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new BusyExports(busy);
}

void BusyExports::begin()
{
    if (m_running++ == 0)
        m_busy.show(QStringLiteral("Exporting..."));
}

void BusyExports::end()
{
    if (m_running > 0 && --m_running == 0)
        m_busy.done();
}

void BusyExports::cancelled()
{
    if (m_running == 0)
        m_busy.done();
}

// ---- the menu ----

ExportMenuModel::Services ExportMenuModel::Services::desktop()
{
    Services services;
    services.audioExporter = [](const Audio::AudioMap& audio) {
        return std::make_shared<Audio::Exporter>(Audio::Exporter::forAudio(audio));
    };
    services.reveal = &Document::revealInFileManager;
    services.showAlert = [](const QString& message, const QString& detail) {
        ModalAlert alert;
        alert.style = ModalAlert::Style::Critical;
        alert.message = message;
        alert.informativeText = detail;
        alert.button = QStringLiteral("Ok");
        ModalAlertPresenter::shared()->runModal(alert);
    };
    return services;
}

ExportMenuModel::ExportMenuModel(Job job, Model::BusyProcess& busy, Services services, QObject* parent)
    : QObject(parent)
    , m_job(std::move(job))
    , m_busy(&busy)
    , m_services(std::move(services))
    , m_video(firstVideo(m_job.sources ? m_job.sources() : QList<SourceFile>{}))
{
}

ExportMenuModel::~ExportMenuModel() = default;

std::optional<ExportMenuModel::SourceFile> ExportMenuModel::firstVideo(const QList<SourceFile>& sources)
{
    for (const SourceFile& source : sources) {
        const QString ext = source.ext.isEmpty() ? QFileInfo(source.path).suffix() : source.ext;
        if (ext.isEmpty())
            continue;
        const std::optional<UTType> type = UTType::fromFilenameExtension(ext.toLower(), UTType::data());
        if (type && (type->conforms(UTType::video()) || type->conforms(UTType::movie())))
            return source;
    }
    return std::nullopt;
}

QList<ExportMenuModel::Entry> ExportMenuModel::audioEntries(const QList<Audio::AudioItem>& items, bool isCompatible)
{
    qsizetype trackCount = 0;
    for (const Audio::AudioItem& item : items)
        trackCount += item.tracks.size();
    const bool several = items.size() > 1 || trackCount > 1;

    QList<Entry> entries{
        action(several ? QStringLiteral("Combined audio (.m4a)") : QStringLiteral(".m4a"), Action::allAudio)};
    if (!several)
        return entries;
    if (items.size() == trackCount || !isCompatible)
        entries.append(Entry::separator());
    for (const Audio::AudioItem& item : items) {
        if (!isCompatible) {
            entries.append(action(item.name, Action::item, item.binary));
            continue;
        }
        if (items.size() < trackCount)
            entries.append(Entry::separator());
        if (item.tracks.size() < 2) {
            entries.append(action(item.name, Action::item, item.binary));
            continue;
        }
        if (items.size() >= 2) {
            Entry header;
            header.kind = Entry::Kind::header;
            header.title = item.name;
            entries.append(header);
        }
        for (qsizetype i = 0; i < item.tracks.size(); ++i) {
            const Audio::TrackItem& track = item.tracks.at(i);
            const QString title = track.description.isEmpty() ? QStringLiteral("Track %1 (.m4a)").arg(i + 1)
                                                              : track.description + QStringLiteral(" (.m4a)");
            entries.append(action(title, Action::track, item.binary, track.id));
        }
    }
    return entries;
}

QList<ExportMenuModel::Entry> ExportMenuModel::entries() const
{
    QList<Entry> entries{action(QStringLiteral("Text"), Action::text)};
    const Audio::AudioMap* audio = m_job.audio.data();
    entries.append(submenu(
        QStringLiteral("Audio"), audio ? audioEntries(audio->items(), audio->isCompatible()) : audioEntries({}, true)));
    if (m_video)
        entries.append(
            submenu(QStringLiteral("Video"), {action(QStringLiteral(".") + m_video->ext.toLower(), Action::video)}));
    Entry package = action(QStringLiteral(".ov"), Action::document);
    package.shortcut = QStringLiteral("Ctrl+S");
    entries.append(submenu(QStringLiteral("Orvanta"), {package}));
    return entries;
}

void ExportMenuModel::trigger(const Entry& entry)
{
    switch (entry.action) {
    case Action::none:
        return;
    case Action::text:
        openPreview();
        return;
    case Action::allAudio:
        exportAllAudio();
        return;
    case Action::item:
        exportItem(entry.binary);
        return;
    case Action::track:
        exportTrack(entry.binary, entry.trackId);
        return;
    case Action::video:
        exportVideo();
        return;
    case Action::document:
        saveDocument();
        return;
    }
}

// ---- actions ----

void ExportMenuModel::openPreview()
{
    ExportPreviewRequests::shared().post(m_job.id);
    Analytics::instance().track(
        QStringLiteral("ExportMenu_PreviewOpened"), {{QStringLiteral("type"), QStringLiteral("fullTranscript")}});
}

std::optional<QUrl> ExportMenuModel::askDestination(
    const QString& ext, const QList<UTType>& types, const QString& panelTitle)
{
    const QString title = m_job.title ? m_job.title() : QString();
    const std::optional<QUrl> chosen = Files::saveAFile(ExportFiles::suggestedName(title, ext), types, panelTitle);
    if (!chosen || chosen->isEmpty()) {
        if (m_busy)
            BusyExports::of(*m_busy).cancelled();
        return std::nullopt;
    }
    if (m_busy)
        BusyExports::of(*m_busy).begin();
    ++m_running;
    return chosen;
}

void ExportMenuModel::finish(bool written, const QUrl& destination, const QString& failure, const QString& alertMessage)
{
    if (written) {
        m_services.reveal(destination);
    } else {
        qCCritical(lcExportMenu, "%s: %s", qUtf8Printable(alertMessage), qUtf8Printable(failure));
        m_services.showAlert(alertMessage, failure);
    }
    if (m_busy)
        BusyExports::of(*m_busy).end();
    m_running = std::max(0, m_running - 1);
    Q_EMIT exportEnded(written, destination);
}

void ExportMenuModel::finishOrEnd(const QPointer<ExportMenuModel>& self, const QPointer<Model::BusyProcess>& busy,
    bool written, const QUrl& destination, const QString& failure, const QString& alertMessage)
{
    if (self) {
        self->finish(written, destination, failure, alertMessage);
        return;
    }
    // The menu went away while its export ran: the overlay still ends.
    if (!written)
        qCCritical(lcExportMenu, "%s: %s", qUtf8Printable(alertMessage), qUtf8Printable(failure));
    if (busy)
        BusyExports::of(*busy).end();
}

std::optional<Audio::AudioItem> ExportMenuModel::itemOf(const QString& binary) const
{
    if (!m_job.audio)
        return std::nullopt;
    for (const Audio::AudioItem& item : m_job.audio->items()) {
        if (item.binary == binary)
            return item;
    }
    return std::nullopt;
}

void ExportMenuModel::runAudio(const QUrl& destination, std::function<void(Audio::Exporter&, const QString&)> work)
{
    const QString unable = QStringLiteral("Unable to export audio");
    std::shared_ptr<Audio::Exporter> exporter;
    try {
        if (!destination.isLocalFile())
            throw Core::Error(QStringLiteral("Audio can only be exported to this computer."));
        if (!m_job.audio)
            throw Core::Error(QStringLiteral("The job's audio is not available."));
        exporter = m_services.audioExporter(*m_job.audio);
    } catch (const std::exception& error) {
        finish(false, destination, messageOf(error), unable);
        return;
    }
    const QString path = destination.toLocalFile();
    // The job's media are read until the worker ends, also when the menu
    // or the job goes first.
    auto held = std::make_shared<const WorkingJobs::Hold>(m_job.id);
    (void)QtConcurrent::run(
        [exporter, work = std::move(work), path, self = QPointer(this), busy = m_busy, destination, unable, held] {
            QString failure;
            try {
                work(*exporter, path);
            } catch (const std::exception& error) {
                failure = messageOf(error);
                if (failure.isEmpty())
                    failure = QStringLiteral("The export failed.");
            }
            Core::postToMain([self, busy, destination, failure, unable] {
                finishOrEnd(self, busy, failure.isEmpty(), destination, failure, unable);
            });
        });
}

void ExportMenuModel::exportAllAudio()
{
    const std::optional<QUrl> destination = askDestination(kM4a, {UTType::mpeg4Audio()}, kAudioPanelTitle);
    if (!destination)
        return;
    const QList<Audio::AudioItem> items = m_job.audio ? m_job.audio->items() : QList<Audio::AudioItem>{};
    runAudio(*destination, [items](Audio::Exporter& exporter, const QString& path) {
        if (items.isEmpty())
            throw Core::Error(QStringLiteral("The job has no audio to export yet."));
        Core::Channel<float> progress = exporter.exportItems(items, path);
        while (progress.next()) { }
    });
}

void ExportMenuModel::exportItem(const QString& binary)
{
    const std::optional<QUrl> destination = askDestination(kM4a, {UTType::mpeg4Audio()}, kAudioPanelTitle);
    if (!destination)
        return;
    const std::optional<Audio::AudioItem> item = itemOf(binary);
    runAudio(*destination, [item](Audio::Exporter& exporter, const QString& path) {
        if (!item)
            throw Core::Error(QStringLiteral("The media file is no longer part of the job."));
        Core::Channel<float> progress = exporter.exportItems(QList<Audio::AudioItem>{*item}, path);
        while (progress.next()) { }
    });
}

void ExportMenuModel::exportTrack(const QString& binary, qint32 trackId)
{
    const std::optional<QUrl> destination = askDestination(kM4a, {UTType::mpeg4Audio()}, kAudioPanelTitle);
    if (!destination)
        return;
    const std::optional<Audio::AudioItem> item = itemOf(binary);
    runAudio(*destination, [item, trackId](Audio::Exporter& exporter, const QString& path) {
        if (!item)
            throw Core::Error(QStringLiteral("The media file is no longer part of the job."));
        for (const Audio::TrackItem& track : item->tracks) {
            if (track.id == trackId) {
                exporter.exportTracks(*item, {track}, path);
                return;
            }
        }
        throw Core::Error(QStringLiteral("The track is no longer part of the job."));
    });
}

void ExportMenuModel::exportVideo()
{
    if (!m_video)
        return;
    const QString ext = m_video->ext.toLower();
    const UTType type = UTType::fromFilenameExtension(ext, UTType::movie()).value_or(UTType::mpeg4Movie());
    const std::optional<QUrl> destination = askDestination(ext, {type}, QStringLiteral("Export Video"));
    if (!destination)
        return;
    if (!destination->isLocalFile()) {
        finish(false, *destination, QStringLiteral("Videos can only be exported to this computer."),
            QStringLiteral("Unable to export video"));
        return;
    }
    const QString source = m_video->path;
    const QString path = destination->toLocalFile();
    auto held = std::make_shared<const WorkingJobs::Hold>(m_job.id);
    (void)QtConcurrent::run([source, path, self = QPointer(this), busy = m_busy, destination = *destination, held] {
        QString failure;
        try {
            copyFile(source, path);
            qCInfo(lcExportMenu, "File copied to %s", qUtf8Printable(path));
        } catch (const std::exception& error) {
            failure = messageOf(error);
        }
        Core::postToMain([self, busy, destination, failure] {
            finishOrEnd(self, busy, failure.isEmpty(), destination, failure, QStringLiteral("Unable to export video"));
        });
    });
}

void ExportMenuModel::saveDocument()
{
    if (!m_job.savePackage)
        return;
    QFuture<bool> saving;
    try {
        saving = m_job.savePackage();
    } catch (...) {
        QPromise<bool> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        saving = failed.future();
    }
    saving.then(this, [this](QFuture<bool> done) {
        try {
            const bool saved = done.result();
            // A cancelled panel leaves the flag as it was.
            if (saved && m_job.setSaved)
                m_job.setSaved(true);
            Analytics::instance().track(QStringLiteral("App_Transcript_saveAs_clicked"));
        } catch (const std::exception& error) {
            const QString description = messageOf(error);
            qCCritical(lcExportMenu, "Unable to save document: %s", qUtf8Printable(description));
            m_services.showAlert(QStringLiteral("Unable to save document: ") + description, {});
            Analytics::instance().track(
                QStringLiteral("App_Transcript_saveAs_failed"), {{QStringLiteral("error"), description}});
        }
    });
}
