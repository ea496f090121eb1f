#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class QJsonObject;

namespace Sonari::VoiceEngines::Cloud::Gemini {

// The JSON bodies of the Gemini exchange. Writers leave out a member without
// a value (never null); readers ignore members they do not know, take an
// optional member that is absent or null, and throw `UnreadableAnswer` for a
// required member that is missing and for any member of the wrong type.

// Body of the request that starts a resumable upload.
struct FileMetadata {
    QString displayName;

    QByteArray toJson() const;
};

// A file of the service's file store, as the upload and the file's own
// address describe it.
struct StoredFile {
    std::optional<QString> name;
    std::optional<QString> uri;
    std::optional<QString> mimeType;
    std::optional<QString> sizeBytes;
    std::optional<QString> state;

    // Reads the object itself (the answer of `GET /v1beta/files/…`).
    static StoredFile fromJson(const QByteArray& body);
    static StoredFile fromObject(const QJsonObject& object, const QString& where);
};

// Body of the answer to the upload's transfer.
struct FileUploadResponse {
    std::optional<StoredFile> file;

    static FileUploadResponse fromJson(const QByteArray& body);
};

// The schema the model's answer must follow.
struct ResponseSchema {
    struct ItemProperty {
        QString type;
        std::optional<QString> description;
    };
    struct SchemaItems {
        QString type;
        std::optional<QMap<QString, ItemProperty>> properties;
        std::optional<QStringList> required;
    };
    struct SchemaProperty {
        QString type;
        std::optional<QString> description;
        std::optional<SchemaItems> items;
    };

    QString type;
    std::optional<QString> description;
    QMap<QString, SchemaProperty> properties;
    QStringList required;

    // A list of "segments", each with a "timestamp" and its "content".
    static const ResponseSchema& transcription();
    QJsonObject toObject() const;
};

// Body of the generateContent request.
struct RequestBody {
    struct FileData {
        QString mimeType;
        QString fileUri;
    };
    // Exactly one of the two is set.
    struct Part {
        std::optional<QString> text;
        std::optional<FileData> fileData;
    };
    struct Content {
        QList<Part> parts;
    };
    struct GenerationConfig {
        QString responseMimeType;
        ResponseSchema responseSchema;
        // The longest answer, in tokens.
        int maxOutputTokens = 0;
    };

    QList<Content> contents;
    GenerationConfig generationConfig;

    // The prompt, then the uploaded file, answered as JSON of the
    // transcription schema.
    static RequestBody transcription(
        const QString& prompt, const QString& mimeType, const QString& fileUri, int maxOutputTokens);
    QByteArray toJson() const;
};

// Body of a generateContent answer with status 200; only the text of the
// parts is read.
struct GeminiResponse {
    struct Part {
        std::optional<QString> text;
    };
    struct Content {
        std::optional<QList<Part>> parts;
    };
    struct Candidate {
        std::optional<Content> content;
        // "MAX_TOKENS" when the answer was cut at the output limit.
        std::optional<QString> finishReason;
    };

    std::optional<QList<Candidate>> candidates;

    static GeminiResponse fromJson(const QByteArray& body);
    // The text of the first part of the first candidate's content, if any.
    std::optional<QString> firstText() const;
    // Whether the first candidate stopped at the output limit.
    bool wasCutAtOutputLimit() const;
};

// The JSON text the model writes into its answer.
struct TranscriptionResult {
    struct Segment {
        QString timestamp;
        QString content;
    };

    QList<Segment> segments;

    static TranscriptionResult fromJson(const QByteArray& text);
};

} // namespace Sonari::VoiceEngines::Cloud::Gemini
