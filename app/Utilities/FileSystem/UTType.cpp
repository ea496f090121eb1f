/*
 * Builds content types from two sources: a fixed table of identifiers with their parents, and the
 * MIME database that Qt reads. Lookups by identifier, MIME name or extension consult the table
 * first and the database second. declared() and fromMime() then store the full set of supertypes
 * in the value, so conforms() is a plain comparison of identifiers. An extension that neither
 * source knows gets a made-up "dyn." type. The two static tables are filled on first use and only
 * read afterwards.
 */
#include "Utilities/FileSystem/UTType.h"

#include "Utilities/Fatals/Fatals.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

namespace {

// One row of the table. `parents` holds the direct parents only; addWithSupertypes() works out the
// rest. `extensions` is for what the database cannot supply, so it stays empty for the types found
// there.
struct Declaration {
    QString mimeType; // empty for abstract types and types the database does not carry
    QStringList parents;
    QStringList extensions;
    QString description;
};

const QString kItem = QStringLiteral("public.item");
const QString kContent = QStringLiteral("public.content");
const QString kData = QStringLiteral("public.data");
const QString kDirectory = QStringLiteral("public.directory");
const QString kPackage = QStringLiteral("com.apple.package");
const QString kText = QStringLiteral("public.text");
const QString kPlainText = QStringLiteral("public.plain-text");
const QString kJson = QStringLiteral("public.json");
const QString kCsv = QStringLiteral("public.comma-separated-values-text");
const QString kHtml = QStringLiteral("public.html");
const QString kPdf = QStringLiteral("com.adobe.pdf");
const QString kUrl = QStringLiteral("public.url");
const QString kFileUrl = QStringLiteral("public.file-url");
const QString kAudiovisual = QStringLiteral("public.audiovisual-content");
const QString kAudio = QStringLiteral("public.audio");
const QString kMovie = QStringLiteral("public.movie");
const QString kVideo = QStringLiteral("public.video");
const QString kMpeg4Movie = QStringLiteral("public.mpeg-4");
const QString kMpeg4Audio = QStringLiteral("public.mpeg-4-audio");
const QString kMkv = QStringLiteral("org.matroska.mkv");
const QString kWordDocument = QStringLiteral("org.openxmlformats.wordprocessingml.document");
const QString kOrvantaPackage = QStringLiteral("ltd.tamsel.orvanta.package");

// A parent named in a row needs a row of its own, or the climb ends at it and the types above it
// are lost. A MIME type should stand in one row only, because the reverse table keeps a single
// identifier for each.
const QHash<QString, Declaration>& declarations()
{
    static const QHash<QString, Declaration> table{
        {kItem, {{}, {}, {}, QStringLiteral("Item")}},
        {kContent, {{}, {kItem}, {}, QStringLiteral("Content")}},
        {kData, {QStringLiteral("application/octet-stream"), {kItem}, {}, QStringLiteral("Data")}},
        {kDirectory, {QStringLiteral("inode/directory"), {kItem}, {}, QStringLiteral("Folder")}},
        {kPackage, {{}, {kDirectory}, {}, QStringLiteral("Package")}},
        {kText, {{}, {kData, kContent}, {}, QStringLiteral("Text")}},
        {kPlainText, {QStringLiteral("text/plain"), {kText}, {}, QStringLiteral("Plain text")}},
        {kJson, {QStringLiteral("application/json"), {kText}, {}, QStringLiteral("JSON")}},
        {kCsv, {QStringLiteral("text/csv"), {kText}, {}, QStringLiteral("Comma-separated values")}},
        {kHtml, {QStringLiteral("text/html"), {kText}, {}, QStringLiteral("HTML")}},
        {kPdf, {QStringLiteral("application/pdf"), {kData, kContent}, {}, QStringLiteral("PDF document")}},
        {kUrl, {{}, {kData}, {}, QStringLiteral("Address")}},
        {kFileUrl, {{}, {kUrl}, {}, QStringLiteral("File address")}},
        {kAudiovisual, {{}, {kData, kContent}, {}, QStringLiteral("Audiovisual content")}},
        {kAudio, {{}, {kAudiovisual}, {}, QStringLiteral("Audio")}},
        {kMovie, {{}, {kAudiovisual}, {}, QStringLiteral("Movie")}},
        {kVideo, {{}, {kMovie}, {}, QStringLiteral("Video")}},
        {kMpeg4Movie, {QStringLiteral("video/mp4"), {kMovie}, {}, QStringLiteral("MPEG-4 movie")}},
        {kMpeg4Audio, {QStringLiteral("audio/mp4"), {kAudio}, {}, QStringLiteral("MPEG-4 audio")}},
        {kMkv, {QStringLiteral("video/x-matroska"), {kVideo}, {}, QStringLiteral("Matroska video")}},
        {kWordDocument,
            {QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.document"),
                {kData, kContent}, {}, QStringLiteral("Word document")}},
        // Declared by the application: the transcript document package, a
        // folder handled as one document.
        {kOrvantaPackage, {{}, {kPackage, kContent}, {QStringLiteral("ov")}, QStringLiteral("Orvanta transcript")}},
    };
    return table;
}

const QHash<QString, QString>& identifiersByMimeType()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> byMime;
        const auto& all = declarations();
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            // Abstract types have no MIME type and would otherwise all share the empty key.
            if (!it->mimeType.isEmpty())
                byMime.insert(it->mimeType, it.key());
        }
        return byMime;
    }();
    return table;
}

// Adds the type, then climbs through its parents depth first. For "public.json" the list becomes
// json, text, data, item, content: item is reached a second time through content and skipped. The
// test at the top also ends the climb should the table ever contain a circle.
void addWithSupertypes(const QString& identifier, QStringList& into)
{
    if (into.contains(identifier))
        return;
    into.append(identifier);
    const auto found = declarations().constFind(identifier);
    if (found == declarations().cend())
        return;
    for (const QString& parent : found->parents)
        addWithSupertypes(parent, into);
}

// Meant for types the application cannot run without: a missing one ends the process through die()
// with the given reason, so the value is not read when there is none.
UTType require(const std::optional<UTType>& type, const char* reason)
{
    if (!type)
        die(QString::fromUtf8(reason));
    return *type;
}

} // namespace

UTType UTType::declared(const QString& identifier)
{
    // An identifier outside the table would give an empty row here, not an error; the callers in
    // this file pass only keys of the table.
    const Declaration& declaration = declarations()[identifier];
    if (!declaration.mimeType.isEmpty()) {
        // The database is preferred where it carries the type, as it knows the suffixes. For
        // abstract types, and where the entry is missing, the value is made from the row alone.
        const QMimeType mimeType = QMimeDatabase().mimeTypeForName(declaration.mimeType);
        if (mimeType.isValid())
            return fromMime(mimeType);
    }
    UTType type;
    type.m_identifier = identifier;
    type.m_mimeType = declaration.mimeType;
    type.m_extensions = declaration.extensions;
    type.m_description = declaration.description;
    // The climb starts at the parents, so the type's own identifier stays out of its supertypes.
    for (const QString& parent : declaration.parents)
        addWithSupertypes(parent, type.m_supertypes);
    return type;
}

UTType UTType::fromMime(const QMimeType& mimeType)
{
    const auto& byMime = identifiersByMimeType();
    UTType type;
    // A MIME type without a row keeps its MIME name as identifier. fromIdentifier() accepts such
    // names too, so an identifier made here can be looked up again.
    type.m_identifier = byMime.value(mimeType.name(), mimeType.name());
    type.m_mimeType = mimeType.name();
    type.m_extensions = mimeType.suffixes();
    const auto declaration = declarations().constFind(type.m_identifier);
    type.m_description = declaration != declarations().cend() ? declaration->description : mimeType.comment();

    QStringList supertypes;
    // Example: "video/mp4" maps to "public.mpeg-4", which brings in movie, audiovisual content,
    // data, item and content. Its prefix then adds "public.video", which the table does not list
    // above it. The type itself is taken out at the end, and the result conforms to both movie and
    // video.
    const QStringList lineage = QStringList{mimeType.name()} + mimeType.allAncestors();
    for (const QString& name : lineage) {
        if (const auto mapped = byMime.constFind(name); mapped != byMime.cend())
            addWithSupertypes(*mapped, supertypes);
        // The prefix places media and text types that have no row. A type such as "audio/flac"
        // thus still conforms to audio, and through it to audiovisual content.
        if (name.startsWith(QLatin1String("audio/")))
            addWithSupertypes(kAudio, supertypes);
        else if (name.startsWith(QLatin1String("video/")))
            addWithSupertypes(kVideo, supertypes);
        else if (name.startsWith(QLatin1String("text/")))
            addWithSupertypes(kText, supertypes);
    }
    // A folder is no stream of bytes, so it alone must not conform to data.
    if (mimeType.name() != QLatin1String("inode/directory"))
        addWithSupertypes(kData, supertypes);
    // The mapping above added the type itself. conforms() compares the own identifier separately,
    // so the list can hold the types above it only.
    supertypes.removeAll(type.m_identifier);
    type.m_supertypes = supertypes;
    return type;
}

std::optional<UTType> UTType::fromIdentifier(const QString& identifier)
{
    // The table has to come first: abstract types and the application's package are found by these
    // identifiers there, while the database goes by MIME names.
    if (declarations().contains(identifier))
        return declared(identifier);
    const QMimeType mimeType = QMimeDatabase().mimeTypeForName(identifier);
    if (mimeType.isValid())
        return fromMime(mimeType);
    return std::nullopt;
}

std::optional<UTType> UTType::fromMimeType(const QString& mimeType)
{
    if (const auto mapped = identifiersByMimeType().constFind(mimeType); mapped != identifiersByMimeType().cend())
        return declared(*mapped);
    // The database also resolves aliases, so a MIME name missing from the table may still lead to
    // a type that has a row; fromMime() then maps it by its main name.
    const QMimeType found = QMimeDatabase().mimeTypeForName(mimeType);
    if (!found.isValid())
        return std::nullopt;
    return fromMime(found);
}

std::optional<UTType> UTType::fromFilenameExtension(const QString& extension, const UTType& conformingTo)
{
    // The extension is put into a file name below, where a slash would turn it into a path.
    if (extension.isEmpty() || extension.contains(u'/'))
        return std::nullopt;

    // The application's own declarations come first: the database knows
    // nothing of them.
    bool known = false;
    const auto& all = declarations();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!it->extensions.contains(extension, Qt::CaseInsensitive))
            continue;
        // Set even if the type turns out not to conform. It separates an extension that belongs to
        // another kind of type from one that nobody knows.
        known = true;
        const UTType type = declared(it.key());
        if (type.conforms(conformingTo))
            return type;
    }

    // Only the name is matched, so no such file needs to exist. One extension can belong to
    // several MIME types; the first that conforms is taken.
    const QList<QMimeType> candidates = QMimeDatabase().mimeTypesForFileName(QStringLiteral("file.") + extension);
    for (const QMimeType& candidate : candidates) {
        known = true;
        const UTType type = fromMime(candidate);
        if (type.conforms(conformingTo))
            return type;
    }
    // Asking for "ov" as audio ends here with nothing: the extension is known, but as a package.
    // Without this test it would get a dynamic type that claims to be audio.
    if (known)
        return std::nullopt;

    // Example: an unknown "XYZ" asked for as video gives the identifier "dyn.xyz", the description
    // "XYZ file", and video with all its supertypes above it. The lower case makes "xyz" and "XYZ"
    // the same type for conforms(), while the extension keeps the spelling given.
    UTType dynamic;
    dynamic.m_identifier = QStringLiteral("dyn.") + extension.toLower();
    dynamic.m_extensions = {extension};
    dynamic.m_description = extension.toUpper() + QStringLiteral(" file");
    addWithSupertypes(conformingTo.identifier(), dynamic.m_supertypes);
    // The requested type may have no row in the table, and the call above then adds its identifier
    // alone. Its own list supplies the rest; duplicates are dropped.
    for (const QString& above : conformingTo.m_supertypes)
        addWithSupertypes(above, dynamic.m_supertypes);
    return dynamic;
}

bool UTType::conforms(const UTType& supertype) const
{
    // The list already reaches to the top, so one search is enough. The relation runs one way:
    // JSON conforms to data, data does not conform to JSON.
    return supertype.m_identifier == m_identifier || m_supertypes.contains(supertype.m_identifier);
}

// Collects the type's own extensions first, then those of declared types and of database types
// that conform to it. Nothing is cached: each call builds a UTType for the whole database, so a
// caller that needs the list often should keep it.
QStringList UTType::conformingFilenameExtensions() const
{
    QStringList extensions = m_extensions;
    const auto addAll = [&extensions](const QStringList& more) {
        for (const QString& extension : more) {
            if (!extensions.contains(extension))
                extensions.append(extension);
        }
    };
    const auto& all = declarations();
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        // Rows without extensions are passed over before the costlier declared() call; the
        // database loop below covers their suffixes.
        if (!it->extensions.isEmpty() && declared(it.key()).conforms(*this))
            addAll(it->extensions);
    }
    const QList<QMimeType> mimeTypes = QMimeDatabase().allMimeTypes();
    for (const QMimeType& mimeType : mimeTypes) {
        if (fromMime(mimeType).conforms(*this))
            addAll(mimeType.suffixes());
    }
    return extensions;
}

UTType UTType::item()
{
    // This and the getters that follow look the type up anew at each call and return an
    // independent value.
    return declared(kItem);
}
UTType UTType::content()
{
    return declared(kContent);
}
UTType UTType::data()
{
    return declared(kData);
}
UTType UTType::directory()
{
    return declared(kDirectory);
}
UTType UTType::package()
{
    return declared(kPackage);
}
UTType UTType::text()
{
    return declared(kText);
}
UTType UTType::plainText()
{
    return declared(kPlainText);
}
UTType UTType::json()
{
    return declared(kJson);
}
UTType UTType::commaSeparatedText()
{
    return declared(kCsv);
}
UTType UTType::html()
{
    return declared(kHtml);
}
UTType UTType::pdf()
{
    return declared(kPdf);
}
UTType UTType::url()
{
    return declared(kUrl);
}
UTType UTType::fileURL()
{
    return declared(kFileUrl);
}
UTType UTType::audiovisualContent()
{
    return declared(kAudiovisual);
}
UTType UTType::audio()
{
    return declared(kAudio);
}
UTType UTType::movie()
{
    return declared(kMovie);
}
UTType UTType::video()
{
    return declared(kVideo);
}
UTType UTType::mpeg4Movie()
{
    return declared(kMpeg4Movie);
}
UTType UTType::mpeg4Audio()
{
    return declared(kMpeg4Audio);
}

UTType UTType::orvantaPackage()
{
    return require(fromIdentifier(kOrvantaPackage), "Unable to define Orvanta specific file type");
}

UTType UTType::mkv()
{
    // Found by extension, not through its row, so a database that does not know "mkv" still yields
    // a dynamic type under video. Only an extension known solely for types that are not video ends
    // in die(). The same holds for m4a and mp4 with their own base types.
    return require(fromFilenameExtension(QStringLiteral("mkv"), video()), "Unable to register MKV type");
}

UTType UTType::m4a()
{
    return require(fromFilenameExtension(QStringLiteral("m4a"), mpeg4Audio()), "Unable to register m4a type");
}

UTType UTType::mp4()
{
    return require(fromFilenameExtension(QStringLiteral("mp4"), mpeg4Movie()), "Unable to register mp4 type");
}
