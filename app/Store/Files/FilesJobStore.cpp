#include "Store/Files/FilesJobStore.h"

#include "Store/Errors/Errors.h"
#include "Store/Files/AtomicFile.h"
#include "Utilities/FileSystem/UTType.h"
#include "Utilities/UUID/UUIDv6.h"

#include "Core/Error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {
Q_LOGGING_CATEGORY(lcStore, "orvanta.Store.Files")
}

namespace Store {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString lastPathComponent(const QUrl& url)
{
    return QFileInfo(QDir::cleanPath(url.path())).fileName();
}

// A file name split at its last dot into base name and extension. A leading
// dot starts the name, not an extension (".profile" has none), and a trailing
// dot leaves the extension empty.
std::pair<QString, QString> splitExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// White space and line breaks: the Unicode separators and U+000A to U+000D
// and U+0085.
bool hasWhiteSpace(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85)
            return true;
        const auto category = QChar::category(c);
        if (category == QChar::Separator_Space || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

} // namespace

void FilesJobStore::Saver::save(const StoredJob& record, const QString& path)
{
    const std::lock_guard lock(m_mutex);
    writeAtomically(path, record.toData());
}

FilesJobStore::FilesJobStore(JobFolder folder, StoredJob stored, std::shared_ptr<ArtefactManager> artefacts)
    : m_folder(std::move(folder))
    , m_stored(std::move(stored))
    , m_artefacts(std::move(artefacts))
{
}

std::shared_ptr<FilesJobStore> FilesJobStore::open(const QString& directory, const VoiceModelCatalogue& catalogue)
{
    JobFolder folder(directory);
    const QString recordPath = folder.recordPath();
    folder.checkStaysInside(recordPath);
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        throw Core::Error(
            QStringLiteral("Unable to read the job record \"%1\": %2").arg(recordPath, file.errorString()));
    StoredJob record = StoredJob::fromData(file.readAll(), catalogue);
    auto artefacts = ArtefactManager::make(folder);
    return std::shared_ptr<FilesJobStore>(
        new FilesJobStore(std::move(folder), std::move(record), std::move(artefacts)));
}

template <typename Fill>
std::shared_ptr<FilesJobStore> FilesJobStore::createJob(
    JobCategory category, const QString& root, const InputVoiceModel& model, const InputLangauge& language, Fill&& fill)
{
    const QDateTime timestamp = QDateTime::currentDateTimeUtc();
    const QString id = UUID::text(QUuid::createUuid());
    JobFolder folder(QDir(root).absoluteFilePath(id));

    std::error_code error;
    std::filesystem::create_directories(fsPath(folder.path()), error);
    if (error)
        throw Errors::unableToCreateRootDir(QString::fromStdString(error.message()));

    try {
        auto artefacts = ArtefactManager::make(folder);
        StoredJob record;
        record.id = id;
        record.dir = folder.url();
        record.meta = folder.recordUrl();
        record.timestamp = timestamp;
        record.category = category;
        fill(*artefacts, record);
        record.modified = std::max(timestamp, QDateTime::currentDateTimeUtc());
        record.voiceModel = StoredVoiceModel{model.variant, model.lang};
        record.language = StoredLanguage{language.requested, language.detected};

        std::shared_ptr<FilesJobStore> store(new FilesJobStore(folder, std::move(record), std::move(artefacts)));
        store->m_saver.save(store->m_stored, folder.recordPath());
        return store;
    } catch (...) {
        // A job that could not be made whole leaves nothing behind.
        std::error_code ignored;
        std::filesystem::remove_all(fsPath(folder.path()), ignored);
        qCWarning(lcStore) << "Removed the unfinished job directory" << folder.path();
        throw;
    }
}

std::shared_ptr<FilesJobStore> FilesJobStore::create(JobCategory category, const QList<QUrl>& inputs,
    const QString& root, const std::optional<QList<double>>& offsets, const InputVoiceModel& model,
    const InputLangauge& language, const std::optional<QString>& name)
{
    return createJob(category, root, model, language, [&](ArtefactManager& artefacts, StoredJob& record) {
        record.inputs = toInputs(inputs);
        record.originals = toOriginals(artefacts, record.inputs, offsets);
        if (name)
            record.name = name;
        else if (inputs.size() == 1)
            record.name = splitExtension(lastPathComponent(inputs.first())).first;
    });
}

std::shared_ptr<FilesJobStore> FilesJobStore::create(JobCategory category, const QUrl& origin,
    const QList<QUrl>& originals, const QString& rootDir, const std::optional<QList<double>>& offsets,
    const InputVoiceModel& model, const InputLangauge& language)
{
    return createJob(category, rootDir, model, language, [&](ArtefactManager& artefacts, StoredJob& record) {
        record.inputs = toInputs({origin});
        record.originals = toOriginals(artefacts, toInputs(originals), offsets);
        record.name = splitExtension(lastPathComponent(origin)).first;
    });
}

JobSnapshot FilesJobStore::currentJobSnapshot() const
{
    return makeSnapshot(m_stored, m_revision, m_folder);
}

LinkableJob FilesJobStore::job() const
{
    return LinkableJob::build(m_artefacts, m_stored);
}

QList<StoredInput> FilesJobStore::toInputs(const QList<QUrl>& urls)
{
    QList<StoredInput> inputs;
    inputs.reserve(urls.size());
    for (const QUrl& url : urls) {
        const auto [name, ext] = splitExtension(lastPathComponent(url));
        inputs.append(StoredInput{name, ext, url});
    }
    return inputs;
}

QList<StoredArtefact> FilesJobStore::toOriginals(
    ArtefactManager& artefacts, const QList<StoredInput>& inputs, const std::optional<QList<double>>& offsets)
{
    QList<StoredArtefact> originals;
    int replacementNumber = 1;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const QUrl& origin = inputs.at(i).origin;
        if (!origin.isLocalFile() || !QFileInfo::exists(origin.toLocalFile()))
            continue;

        const auto [baseName, ext] = splitExtension(lastPathComponent(origin));
        if (ext.isEmpty())
            throw Errors::inputError(QStringLiteral("unsupported input - no file extension"));
        if (baseName.isEmpty())
            throw Errors::inputError(QStringLiteral("unsupported input - no file name"));

        QString alternate = baseName;
        if (graphemeCount(baseName) > 100 || hasWhiteSpace(baseName))
            alternate = QStringLiteral("Original ") + QString::number(replacementNumber++);

        std::optional<double> offset;
        if (offsets && i < offsets->size())
            offset = offsets->at(i);

        const StoredArtefact record
            = artefacts.newStoredArtefact(OriginalArtefactKind(), baseName, ext, alternate, std::nullopt, offset);

        // A copy, never a link: the user's file is left as it is. A folder
        // (a document package) is copied with its content.
        std::error_code error;
        std::filesystem::copy(fsPath(origin.toLocalFile()), fsPath(artefacts.folder().resolve(record.binary)),
            std::filesystem::copy_options::recursive, error);
        if (error) {
            throw Errors::inputError(
                QStringLiteral("unable to access input file: ") + QString::fromStdString(error.message()));
        }

        try {
            originals.append(artefacts.calculateDurationAndUpdate(record));
        } catch (const std::exception& failure) {
            throw Errors::inputError(
                QStringLiteral("unable to access input file: ") + QString::fromUtf8(failure.what()));
        }
    }
    return originals;
}

JobMediaKind FilesJobStore::mediaKind(const StoredJob& record)
{
    for (const StoredInput& input : record.inputs) {
        const QString ext = splitExtension(lastPathComponent(input.origin)).second.toLower();
        if (ext.isEmpty())
            continue;
        // Looked up among all types, so that the document package (a folder,
        // no plain data) is found by its own extension.
        const auto type = UTType::fromFilenameExtension(ext, UTType::item());
        if (!type)
            continue;
        if (type->conforms(UTType::orvantaPackage()))
            return JobMediaKind::package;
        if (type->conforms(UTType::video()) || type->conforms(UTType::movie()))
            return JobMediaKind::video;
        if (type->conforms(UTType::audio()))
            return JobMediaKind::audio;
    }
    return JobMediaKind::audio;
}

JobSnapshot FilesJobStore::makeSnapshot(const StoredJob& record, std::uint64_t revision, const JobFolder& folder)
{
    JobSnapshot snapshot;
    snapshot.id = record.id;
    snapshot.dir = folder.url();
    snapshot.meta = folder.recordUrl();
    snapshot.category = record.category;
    snapshot.name = record.name;
    snapshot.timestamp = record.timestamp;
    snapshot.modified = record.modified;
    snapshot.isTranscoded = record.isTranscoded;
    snapshot.isTranscribed = record.isTranscribed;
    snapshot.isPinned = record.isPinned;
    snapshot.downloadedURL = record.downloadedURL;
    snapshot.shareLinkURL = record.shareLinkURL;
    snapshot.shareLinkExpiry = record.shareLinkExpiry;
    snapshot.meetingURL = record.meetingURL;
    snapshot.meetingService = record.meetingService;
    snapshot.hasSegments = !record.segments.isEmpty();
    for (const StoredArtefact& original : record.originals) {
        if (original.duration && (!snapshot.duration || *original.duration > *snapshot.duration))
            snapshot.duration = original.duration;
    }
    snapshot.mediaKind = mediaKind(record);
    snapshot.revision = revision;
    return snapshot;
}

} // namespace Store
