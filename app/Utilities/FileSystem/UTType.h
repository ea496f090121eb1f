#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QMimeType;

// A content type: an identifier in a conformance hierarchy, with the MIME
// type and filename extensions that name it on disk.
//
// The desktop's shared MIME database (through QMimeDatabase) supplies the
// concrete media and document types; the abstract types above them (data,
// audiovisual content, audio, movie, video, text, ...) and the types the
// application declares itself (its document package) live in a small table
// of our own, because QMimeDatabase can neither express conformance to an
// abstract type nor take extra definitions at run time. A MIME type conforms
// to the types its MIME ancestors map to; every "audio/" type conforms to
// audio, every "video/" type to video (and so to movie), every "text/" type
// to text, and everything to data. An extension the database does not know
// makes a dynamic type ("dyn." and the extension) of the conformance asked for.
class UTType {
public:
    // Values are made by the lookups below.
    static std::optional<UTType> fromIdentifier(const QString& identifier);
    static std::optional<UTType> fromFilenameExtension(const QString& extension, const UTType& conformingTo);
    static std::optional<UTType> fromMimeType(const QString& mimeType);

    // Standard types.
    static UTType item();
    static UTType content();
    static UTType data();
    static UTType directory();
    static UTType package();
    static UTType text();
    static UTType plainText();
    static UTType json();
    static UTType commaSeparatedText();
    static UTType html();
    static UTType pdf();
    static UTType url();
    static UTType fileURL();
    static UTType audiovisualContent();
    static UTType audio();
    static UTType movie();
    static UTType video();
    static UTType mpeg4Movie();
    static UTType mpeg4Audio();

    // The application's own types. Each is built anew at every read; a type
    // that cannot be built ends the process through die().
    static UTType orvantaPackage(); // "ltd.tamsel.orvanta.package", extension "ov"
    static UTType mkv(); // extension "mkv", conforming to video
    static UTType m4a(); // extension "m4a", conforming to MPEG-4 audio
    static UTType mp4(); // extension "mp4", conforming to MPEG-4 movie

    const QString& identifier() const { return m_identifier; }
    const QString& preferredMimeType() const { return m_mimeType; }
    const QStringList& filenameExtensions() const { return m_extensions; }
    QString preferredFilenameExtension() const { return m_extensions.value(0); }
    const QString& description() const { return m_description; }

    // True for the type itself and every type above it.
    bool conforms(const UTType& supertype) const;

    // The extensions of every known type that conforms to this one (its own
    // first): what an open or save panel filters on.
    QStringList conformingFilenameExtensions() const;

    friend bool operator==(const UTType& a, const UTType& b) { return a.m_identifier == b.m_identifier; }

private:
    UTType() = default;

    static UTType declared(const QString& identifier);
    static UTType fromMime(const QMimeType& mimeType);

    QString m_identifier;
    QString m_mimeType;
    QStringList m_extensions;
    QString m_description;
    QStringList m_supertypes; // every type above this one, not itself
};
