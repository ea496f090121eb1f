#pragma once

#include "Store/Model/JobCategory.h"
#include "Store/Model/StoredArtefact.h"
#include "Store/Model/VoiceModelCatalogue.h"

#include "Utilities/PropertyList/Value.h"

#include "Sonari/VoiceLanguage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace Store {

// Where one medium of a job came from: the file's base name, its extension
// without the dot (possibly empty) and the address the user gave.
struct StoredInput {
    QString name;
    QString ext;
    QUrl origin;

    friend bool operator==(const StoredInput&, const StoredInput&) = default;
};

// The speech model of a job and its language. `variant` is the model's id
// exactly as the record holds it, also when this machine no longer offers
// that model, so that rewriting a record never replaces the user's model;
// `resolvedVariant` is the model to use here.
struct StoredVoiceModel {
    QString variant;
    Sonari::VoiceLanguage lang = Sonari::VoiceLanguage::auto_;

    QString resolvedVariant(const VoiceModelCatalogue& catalogue = *VoiceModelCatalogue::shared()) const
    {
        return catalogue.resolve(variant);
    }

    friend bool operator==(const StoredVoiceModel&, const StoredVoiceModel&) = default;
};

struct StoredLanguage {
    Sonari::VoiceLanguage requested = Sonari::VoiceLanguage::auto_;
    Sonari::VoiceLanguage detected = Sonari::VoiceLanguage::auto_;

    friend bool operator==(const StoredLanguage&, const StoredLanguage&) = default;
};

struct StoredSegment {
    QString id;
    std::int64_t start = 0;
    std::int64_t end = 0;
    QString content;
    std::optional<QUuid> tag;
    // A label's name, or an empty text once a label was removed.
    std::optional<QString> label;
    std::optional<QString> comment;
    // The metadata file of the artefact the segment was recognised from.
    QUrl source;

    friend bool operator==(const StoredSegment&, const StoredSegment&) = default;
};

struct StoredTag {
    QUuid id;
    QString content;
    // 0xRRGGBBAA.
    std::uint32_t color = 0;

    friend bool operator==(const StoredTag&, const StoredTag&) = default;
};

// The job record, the content of "job.plist". `dir` and `meta` keep the
// addresses the job was created with; they are carried along for older
// readers but never used to find, write or delete anything: the store works
// in the directory it opened.
struct StoredJob {
    QString id;
    QUrl dir;
    QUrl meta;
    QDateTime timestamp;
    QDateTime modified;
    std::optional<QString> name;
    JobCategory category = JobCategory::standard;
    QList<StoredInput> inputs;
    QList<StoredArtefact> originals;
    bool isTranscoded = false;
    bool isTranscribed = false;
    // A transcription run is under way: set when one begins, cleared when it
    // finishes or fails. Found set when the job is opened, the run was
    // killed or quit with the process, and the job is marked interrupted
    // until the next run begins. Both are written only when set, so records
    // of jobs that were never interrupted keep their form.
    bool isTranscribing = false;
    bool isInterrupted = false;
    StoredVoiceModel voiceModel;
    StoredLanguage language;
    QList<StoredSegment> segments;
    QList<StoredTag> tags;
    bool isPinned = false;
    std::optional<QUrl> downloadedURL;
    std::optional<QUrl> shareLinkURL;
    std::optional<QDateTime> shareLinkExpiry;
    std::optional<QString> meetingURL;
    std::optional<QString> meetingService;

    PropertyList::Value encode() const;
    // Reads the current form and the older ones: a missing "id" is the
    // directory's name, a missing or unreadable "modified" the creation time,
    // a missing "isPinned" false; a model variant in the older whisper form
    // reads as that model's id, none at all as the shipped model's; a language
    // that is no language name reads as a language code, else as Auto.
    // Throws PropertyList::DecodingError for anything else that is missing or
    // of the wrong type.
    static StoredJob decode(
        const PropertyList::Value& value, const VoiceModelCatalogue& catalogue = *VoiceModelCatalogue::shared());

    // The file's bytes: a binary property list.
    QByteArray toData() const;
    // Binary or XML. Throws PropertyList::FormatError or DecodingError.
    static StoredJob fromData(
        const QByteArray& bytes, const VoiceModelCatalogue& catalogue = *VoiceModelCatalogue::shared());

    friend bool operator==(const StoredJob&, const StoredJob&) = default;
};

} // namespace Store
