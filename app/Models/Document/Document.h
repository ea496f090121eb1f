#pragma once

#include "Core/Error.h"

#include "Sonari/VoiceLanguage.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace SettingsSections {
class Transcript;
}

namespace Model {
class Language;
class Transcript;
} // namespace Model

// A transcript document package: a ".ov" folder holding "transcript.plist",
// "metadata.plist" and copies of the media, which a user saves anywhere and
// opens again as a new job. Main thread only.
class Document {
public:
    // The package's folder tree in memory. A folder maps member names to
    // nodes; a file either holds its bytes or stands for a file on disk whose
    // bytes are read when they are needed (media are not loaded to be
    // copied). A node read from a regular file has no member map.
    class Node {
    public:
        static Node directory();
        static Node regularFile(QByteArray contents, QString preferredName);
        static Node fileAt(QString path, QString preferredName);
        // The folder or file at `path`. A folder's entries become members: its
        // regular files (links only when they resolve to a regular file inside
        // the folder) and its subfolders, read as folders without members.
        // Throws Core::Error when nothing readable is there.
        static Node read(const QString& path);

        bool isDirectory() const { return m_members.has_value(); }
        QMap<QString, Node>* members() { return m_members ? &*m_members : nullptr; }
        const QMap<QString, Node>* members() const { return m_members ? &*m_members : nullptr; }
        // A file's bytes (read from disk for a file standing for one); nothing
        // for a folder or an unreadable file.
        std::optional<QByteArray> contents() const;
        const QString& preferredName() const { return m_preferredName; }

        // Writes the node's members into the existing folder `path`, copying
        // files that stand for one on disk. Throws Core::Error.
        void writeMembers(const QString& path) const;

    private:
        std::optional<QMap<QString, Node>> m_members;
        std::optional<QByteArray> m_contents;
        QString m_path;
        QString m_preferredName;
    };

    struct Content {
        struct Segment {
            std::int64_t start = 0;
            std::int64_t end = 0;
            QString content;
            std::optional<QString> tag;
            std::optional<QUuid> tagId;
            // 0xRRGGBBAA.
            std::optional<std::uint32_t> tagColor;
            std::optional<QString> label;
            std::optional<QString> comment;

            friend bool operator==(const Segment&, const Segment&) = default;
        };

        struct Transcript {
            QStringList cells;
            QList<Segment> segments;

            // Reads the "transcript.plist" member. Throws Errors.
            static Transcript from(const Node& node);
            // The current form of the record, as a binary property list.
            QByteArray encode() const;

            friend bool operator==(const Transcript&, const Transcript&) = default;
        };

        struct Metadata {
            struct Model {
                QString variant;
                QString lang;
                friend bool operator==(const Model&, const Model&) = default;
            };
            struct Language {
                QString requested;
                QString detected;
                friend bool operator==(const Language&, const Language&) = default;
            };

            QStringList sources;
            std::optional<QList<double>> offsets;
            Model model;
            Language lang;
            std::optional<QUrl> downloadedURL;
            std::optional<QUrl> shareLinkURL;
            std::optional<QDateTime> shareLinkExpiry;

            // Reads the "metadata.plist" member, trying every older form.
            // Throws Errors.
            static Metadata from(const Node& node);
            QByteArray encode() const;
        };

        class Errors : public Core::Error {
        public:
            enum class Case {
                loading,
                saving,
                transcriptIsCorrupted,
                transcriptIsMissing,
                metadataIsCorrupted,
                metadataIsMissing
            };

            static Errors loading(const QString& reason) { return Errors(Case::loading, reason); }
            static Errors saving(const QString& reason) { return Errors(Case::saving, reason); }
            static Errors of(Case kind) { return Errors(kind, {}); }

            Case kind() const { return m_case; }
            // The reason of `loading` and `saving`.
            const QString& reason() const { return m_reason; }
            // The case's name, or the reason for the two with one.
            QString text() const;

        private:
            Errors(Case kind, QString reason);
            Case m_case;
            QString m_reason;
        };

        Transcript transcript;
        Metadata metadata;

        // Reads a package tree's root. Throws Errors.
        static Content from(const Node& root);
        // Adds the two members to a folder node; members it already has are
        // left as they are. Throws Errors (saving).
        void addTo(Node& directory) const;

        // Contents are alike when they name the same media and model; the
        // transcript and languages take no part.
        friend bool operator==(const Content& a, const Content& b)
        {
            return a.metadata.sources == b.metadata.sources && a.metadata.model == b.metadata.model;
        }
    };

    enum class Conflict { regularFile };

    class Errors : public Core::Error {
    public:
        enum class Case { format, saving, conflict };

        static Errors format();
        static Errors saving(const QString& detail);
        static Errors conflict(Conflict conflict);

        Case kind() const { return m_case; }
        std::optional<Conflict> conflictKind() const { return m_conflict; }

    private:
        Errors(Case kind, QString message, std::optional<Conflict> conflict = std::nullopt);
        Case m_case;
        std::optional<Conflict> m_conflict;
    };

    // Shows a written package in the file manager.
    using Reveal = std::function<void(const QUrl& package)>;

    // The most media a document may bring into a job: each becomes a track
    // of the job's player and of its transcription. Far above what any job
    // holds (a recording has two), far below what would flood the disk.
    static constexpr qsizetype maxSources = 32;

    // Opens the package at `from`. Each medium listed more than once counts
    // once. Throws Errors (format), Content::Errors (the four content
    // cases), or Core::Error when the address cannot be read at all or the
    // package holds more than maxSources media. `settings` is not
    // consulted.
    Document(const QUrl& from, const SettingsSections::Transcript* settings);

    // A document made from an open job, to be saved. `offsets` holds one
    // entry per source (none where the medium has no offset).
    Document(QString name, QList<QUrl> sources, QList<std::optional<double>> offsets, QString model,
        std::shared_ptr<Model::Language> lang, std::optional<QUrl> downloadedURL, std::optional<QUrl> shareLinkURL,
        std::optional<QDateTime> shareLinkExpiry, const Model::Transcript& transcript);

    const Node& root() const { return m_root; }
    const Content& content() const { return m_content; }
    const QString& name() const { return m_name; }
    const QList<QUrl>& sources() const { return m_sources; }
    const std::optional<QList<double>>& offsets() const { return m_offsets; }
    // The id of the speech model that stands for the document's model here.
    const QString& model() const { return m_model; }
    const std::shared_ptr<Model::Language>& lang() const { return m_lang; }
    const std::optional<QUrl>& location() const { return m_location; }
    const std::optional<QUrl>& downloadedURL() const { return m_downloadedURL; }
    const std::optional<QUrl>& shareLinkURL() const { return m_shareLinkURL; }
    const std::optional<QDateTime>& shareLinkExpiry() const { return m_shareLinkExpiry; }

    // Asks where to save the package, writes it there and shows it. False
    // when the user chose no place. Throws Errors.
    bool save(const Reveal& reveal = revealInFileManager);
    // Writes the package to `target` without asking. Throws Errors.
    void saveTo(const QUrl& target);

    // The existing media among the package's members: plain member names
    // that are regular files inside the package, in the metadata's order,
    // each file once.
    static QList<QUrl> fromContent(const QUrl& package, const QStringList& sources);
    // The downloaded offered model with that id, else the shipped one.
    static QString fromContent(const QString& variant);
    // The first language whose stored code is `lang`. Throws Errors (format).
    static Sonari::VoiceLanguage languageFromContent(const QString& lang);

    // "various" for Various, the language's code otherwise.
    static QString storedCode(Sonari::VoiceLanguage language);
    static Content::Transcript toContent(const Model::Transcript& transcript);
    static Content::Metadata::Language toContent(const Model::Language& lang);

    static void revealInFileManager(const QUrl& package);
    // Shows the files selected in the file manager, all in one request; the
    // first one's folder opens when no file manager answers.
    static void revealFilesInFileManager(const QList<QUrl>& files);

    friend bool operator==(const Document& a, const Document& b) { return a.m_content == b.m_content; }

private:
    Node m_root;
    Content m_content;
    QString m_name;
    QList<QUrl> m_sources;
    // The member name of each source.
    QStringList m_sourceNames;
    std::optional<QList<double>> m_offsets;
    QString m_model;
    std::shared_ptr<Model::Language> m_lang;
    std::optional<QUrl> m_location;
    std::optional<QUrl> m_downloadedURL;
    std::optional<QUrl> m_shareLinkURL;
    std::optional<QDateTime> m_shareLinkExpiry;
};

size_t qHash(const Document::Content& content, size_t seed = 0);
size_t qHash(const Document& document, size_t seed = 0);
