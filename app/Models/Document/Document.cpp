#include "Models/Document/Document.h"
#include "Models/Document/PackageMembers.h"

#include "Models/TrascribeJob/Language.h"
#include "Models/TrascribeJob/Transcript/Transcript.h"
#include "Store/Dummy/DummyJobStore.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/Extensions/Color.h"
#include "Utilities/FileSystem/FilePanels.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include <cstdio>

Q_LOGGING_CATEGORY(lcDocument, "orvanta.Document")

using DocumentPackage::isPlainName;
using DocumentPackage::metadataMember;
using DocumentPackage::transcriptMember;

namespace {

// A listed source that is a regular file inside the package: a crafted
// package must not bring files from elsewhere into a job, from where they
// may be sent on.
std::optional<QUrl> memberFile(const QDir& package, const QString& inside, const QString& name)
{
    if (!isPlainName(name))
        return std::nullopt;
    const QFileInfo info(package.filePath(name));
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (target.isEmpty() || !target.startsWith(inside) || !QFileInfo(target).isFile())
            return std::nullopt;
    } else if (!info.isFile()) {
        return std::nullopt;
    }
    return QUrl::fromLocalFile(info.absoluteFilePath());
}

struct ResolvedSource {
    qsizetype index;
    QUrl url;
};

// Each medium once, at its first listing: a package that names one file
// many times (by its name again, or through links to it) would otherwise
// have it copied as often into the new job.
QList<ResolvedSource> resolveSources(const QUrl& package, const QStringList& sources)
{
    QList<ResolvedSource> result;
    if (!package.isLocalFile())
        return result;
    const QDir dir(package.toLocalFile());
    const QString inside = QFileInfo(dir.absolutePath()).canonicalFilePath() + QLatin1Char('/');
    QSet<QString> seen;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const std::optional<QUrl> url = memberFile(dir, inside, sources.at(i));
        if (!url)
            continue;
        const QString real = QFileInfo(url->toLocalFile()).canonicalFilePath();
        if (seen.contains(real))
            continue;
        seen.insert(real);
        result.append({i, *url});
    }
    return result;
}

// Member names for the media, one per source: the file's own name, and for
// a name already taken (or taken by a record) the name with " 2", " 3", …
// before its extension.
QStringList memberNames(const QList<QUrl>& sources)
{
    QSet<QString> taken{transcriptMember, metadataMember};
    QStringList names;
    for (const QUrl& source : sources) {
        QString name = QFileInfo(source.path()).fileName();
        if (!isPlainName(name))
            name = QStringLiteral("media");
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString stem = dot > 0 ? name.left(dot) : name;
        const QString extension = dot > 0 ? name.mid(dot) : QString();
        QString candidate = name;
        for (int n = 2; taken.contains(candidate); ++n)
            candidate = stem + QLatin1Char(' ') + QString::number(n) + extension;
        taken.insert(candidate);
        names.append(candidate);
    }
    return names;
}

bool isPackageFolder(const QString& path)
{
    const QDir dir(path);
    const QFileInfo transcript(dir.filePath(transcriptMember));
    const QFileInfo metadata(dir.filePath(metadataMember));
    return transcript.exists() || transcript.isSymLink() || metadata.exists() || metadata.isSymLink();
}

bool renamePath(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString besideName(const QString& parent, const QString& name, const QString& purpose)
{
    return QDir(parent).filePath(
        QStringLiteral(".%1.%2-%3").arg(name, purpose, QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)));
}

[[noreturn]] void failUnknown(const QString& message)
{
    qCCritical(lcDocument, "Unknown error while saving document: %s", qUtf8Printable(message));
    throw Document::Errors::saving(message);
}

} // namespace

// ---- errors ----

Document::Errors::Errors(Case kind, QString message, std::optional<Conflict> conflict)
    : Core::Error(std::move(message))
    , m_case(kind)
    , m_conflict(conflict)
{
}

Document::Errors Document::Errors::format()
{
    return Errors(Case::format, QStringLiteral("Document is corrupted"));
}

Document::Errors Document::Errors::saving(const QString& detail)
{
    return Errors(Case::saving, detail);
}

Document::Errors Document::Errors::conflict(Conflict conflict)
{
    return Errors(Case::conflict,
        QStringLiteral("A file with this name already exists. Choose another name, or move the file away first."),
        conflict);
}

// ---- opening ----

Document::Document(const QUrl& from, const SettingsSections::Transcript*)
{
    if (!from.isLocalFile())
        throw Core::Error(QStringLiteral("Only documents on this computer can be opened."));
    const QString path = from.toLocalFile();
    m_root = Node::read(path);
    try {
        m_content = Content::from(m_root);
    } catch (const Content::Errors& error) {
        if (error.kind() != Content::Errors::Case::loading)
            throw;
        qCCritical(lcDocument, "Unable to read document: %s", qUtf8Printable(error.reason()));
        throw Errors::format();
    }
    const Content::Metadata& metadata = m_content.metadata;
    const QList<ResolvedSource> resolved = resolveSources(from, metadata.sources);
    if (resolved.isEmpty()) {
        qCCritical(lcDocument, "Unable to read document: no sources found");
        throw Errors::format();
    }
    if (resolved.size() > maxSources) {
        qCCritical(lcDocument, "Unable to read document: %lld media files", static_cast<long long>(resolved.size()));
        throw Core::Error(QStringLiteral("This document holds %1 different media files, but a transcription plays "
                                         "and transcribes at most %2. It cannot be opened.")
                              .arg(resolved.size())
                              .arg(maxSources));
    }
    // One offset per source is kept aligned with the sources that remain;
    // a shorter list (older writers left out missing offsets) is kept as is.
    const bool aligned = metadata.offsets && metadata.offsets->size() == metadata.sources.size();
    if (metadata.offsets && !aligned)
        m_offsets = metadata.offsets;
    else if (aligned)
        m_offsets.emplace();
    for (const ResolvedSource& source : resolved) {
        m_sources.append(source.url);
        m_sourceNames.append(metadata.sources.at(source.index));
        if (aligned)
            m_offsets->append(metadata.offsets->at(source.index));
    }
    m_model = fromContent(metadata.model.variant);
    const Sonari::VoiceLanguage requested = languageFromContent(metadata.lang.requested);
    const Sonari::VoiceLanguage detected = languageFromContent(metadata.lang.detected);
    m_lang = std::make_shared<Model::Language>(std::make_shared<Store::DummyJobStore>(), requested, detected);
    m_downloadedURL = metadata.downloadedURL;
    m_shareLinkURL = metadata.shareLinkURL;
    m_shareLinkExpiry = metadata.shareLinkExpiry;
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(u'.');
    m_name = dot > 0 ? fileName.left(dot) : fileName;
    m_location = from;
}

QList<QUrl> Document::fromContent(const QUrl& package, const QStringList& sources)
{
    QList<QUrl> urls;
    for (const ResolvedSource& source : resolveSources(package, sources))
        urls.append(source.url);
    return urls;
}

QString Document::fromContent(const QString& variant)
{
    const auto catalogue = Store::VoiceModelCatalogue::shared();
    for (const QString& id : catalogue->available()) {
        if (id == variant && catalogue->isDownloaded(id))
            return id;
    }
    return catalogue->bundled();
}

Sonari::VoiceLanguage Document::languageFromContent(const QString& lang)
{
    for (const Sonari::VoiceLanguage language : Sonari::VoiceLanguage::allCases()) {
        if (storedCode(language) == lang)
            return language;
    }
    qCCritical(lcDocument, "Unable to read document, unexpected language: %s", qUtf8Printable(lang));
    throw Errors::format();
}

QString Document::storedCode(Sonari::VoiceLanguage language)
{
    return language == Sonari::VoiceLanguage::various ? QStringLiteral("various") : language.code();
}

// ---- made from a job ----

Document::Document(QString name, QList<QUrl> sources, QList<std::optional<double>> offsets, QString model,
    std::shared_ptr<Model::Language> lang, std::optional<QUrl> downloadedURL, std::optional<QUrl> shareLinkURL,
    std::optional<QDateTime> shareLinkExpiry, const Model::Transcript& transcript)
    : m_root(Node::directory())
    , m_name(std::move(name))
    , m_sources(std::move(sources))
    , m_model(std::move(model))
    , m_lang(std::move(lang))
    , m_downloadedURL(std::move(downloadedURL))
    , m_shareLinkURL(std::move(shareLinkURL))
    , m_shareLinkExpiry(std::move(shareLinkExpiry))
{
    // One offset for every source, so they stay paired when a reader drops a
    // missing medium.
    QList<double> aligned;
    for (qsizetype i = 0; i < m_sources.size(); ++i)
        aligned.append(i < offsets.size() && offsets.at(i) ? *offsets.at(i) : 0.0);
    m_offsets = aligned;
    m_sourceNames = memberNames(m_sources);

    Content::Metadata& metadata = m_content.metadata;
    metadata.sources = m_sourceNames;
    metadata.offsets = aligned;
    metadata.model = {m_model, storedCode(Sonari::VoiceLanguage::auto_)};
    if (m_lang)
        metadata.lang = toContent(*m_lang);
    else
        metadata.lang = {storedCode(Sonari::VoiceLanguage::auto_), storedCode(Sonari::VoiceLanguage::auto_)};
    metadata.downloadedURL = m_downloadedURL;
    metadata.shareLinkURL = m_shareLinkURL;
    metadata.shareLinkExpiry = m_shareLinkExpiry;
    m_content.transcript = toContent(transcript);
}

Document::Content::Transcript Document::toContent(const Model::Transcript& transcript)
{
    Content::Transcript result;
    for (const Dorvel::TextCell& cell : transcript.justified())
        result.cells.append(cell.value);
    for (const Model::VisibleSegmentPtr& segment : transcript.visibleSegments()) {
        Content::Segment record;
        record.start = segment->startTimeMillis();
        record.end = segment->endTimeMillis();
        record.content = segment->text();
        if (const Model::TagPtr& tag = segment->tag()) {
            record.tag = tag->content();
            record.tagId = tag->id();
            record.tagColor = Color::rgba(tag->color());
        } else {
            record.tag = Model::Tag::unknownName();
            record.tagId = QUuid();
            record.tagColor = 0;
        }
        if (segment->label())
            record.label = Model::VisibleSegment::rawValue(*segment->label());
        record.comment = segment->comment();
        result.segments.append(std::move(record));
    }
    return result;
}

Document::Content::Metadata::Language Document::toContent(const Model::Language& lang)
{
    return {storedCode(lang.requested()), storedCode(lang.detected())};
}

// ---- saving ----

bool Document::save(const Reveal& reveal)
{
    FilePanels::SaveOptions options;
    options.suggestedName = m_name + QStringLiteral(".ov");
    options.allowedTypes = {UTType::orvantaPackage()};
    options.message = QStringLiteral("Select where to save the document");
    options.canCreateDirectories = true;
    const std::optional<QUrl> chosen = FilePanels::shared()->runSavePanel(options);
    if (!chosen || chosen->isEmpty())
        return false;
    saveTo(*chosen);
    if (reveal)
        reveal(*chosen);
    return true;
}

void Document::saveTo(const QUrl& target)
{
    try {
        m_content.addTo(m_root);
    } catch (const Content::Errors& error) {
        qCCritical(lcDocument, "Unable to save document: %s", qUtf8Printable(error.text()));
        throw Errors::saving(error.text());
    }
    QMap<QString, Node>* members = m_root.members();
    for (qsizetype i = 0; i < m_sources.size() && i < m_sourceNames.size(); ++i) {
        if (!members->contains(m_sourceNames.at(i))) {
            const QUrl& source = m_sources.at(i);
            members->insert(m_sourceNames.at(i),
                Node::fileAt(source.isLocalFile() ? source.toLocalFile() : QString(), m_sourceNames.at(i)));
        }
    }

    if (!target.isLocalFile())
        failUnknown(QStringLiteral("Documents can only be saved on this computer."));
    const QFileInfo info(target.toLocalFile());
    const QString path = info.absoluteFilePath();
    const QString parent = info.absolutePath();
    const QString name = info.fileName();
    const bool replacing = info.isDir() && !info.isSymLink();
    if (replacing && !isPackageFolder(path)) {
        const QString message = QStringLiteral("“%1” is a folder that is not an Orvanta document, so it was left "
                                               "as it is. Choose another name.")
                                    .arg(name);
        qCCritical(lcDocument, "Unable to save document: %s", qUtf8Printable(message));
        throw Errors::saving(message);
    }
    if (!replacing && (info.exists() || info.isSymLink())) {
        qCCritical(lcDocument, "Unable to save document: conflict");
        throw Errors::conflict(Conflict::regularFile);
    }

    // The package is put together beside the target and moved into place
    // whole, so a failure never leaves half a package or loses the old one.
    QTemporaryDir staging(besideName(parent, name, QStringLiteral("saving")));
    if (!staging.isValid())
        failUnknown(QStringLiteral("Unable to create a folder in “%1”: %2").arg(parent, staging.errorString()));
    QFile::setPermissions(staging.path(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    try {
        m_root.writeMembers(staging.path());
    } catch (const Core::Error& error) {
        failUnknown(error.userMessage());
    }

    if (!replacing) {
        if (!renamePath(staging.path(), path))
            failUnknown(QStringLiteral("Unable to move the document into place: %1").arg(qt_error_string(errno)));
        staging.setAutoRemove(false);
        return;
    }
    const QString aside = besideName(parent, name, QStringLiteral("replaced"));
    if (!renamePath(path, aside))
        failUnknown(QStringLiteral("Unable to replace “%1”: %2").arg(name, qt_error_string(errno)));
    if (!renamePath(staging.path(), path)) {
        const QString reason = qt_error_string(errno);
        renamePath(aside, path);
        failUnknown(QStringLiteral("Unable to replace “%1”: %2").arg(name, reason));
    }
    staging.setAutoRemove(false);
    if (!QDir(aside).removeRecursively())
        qCWarning(lcDocument, "Unable to remove the replaced document at %s", qUtf8Printable(aside));
}

void Document::revealInFileManager(const QUrl& package)
{
    revealFilesInFileManager({package});
}

void Document::revealFilesInFileManager(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
    QStringList uris;
    for (const QUrl& file : files)
        uris.append(file.toString(QUrl::FullyEncoded));
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(files.first().toLocalFile()).absolutePath());
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* finished) {
        // Without a file manager on the bus, the folder opens instead.
        if (finished->isError())
            QDesktopServices::openUrl(folder);
        finished->deleteLater();
    });
}

size_t qHash(const Document& document, size_t seed)
{
    return qHash(document.content(), seed);
}
