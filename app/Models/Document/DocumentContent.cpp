/*
 * Turns the transcript and metadata members of a package tree into typed values, and those values
 * back into binary property lists. Reading runs from the root node through the transcript and then
 * the metadata; each record is parsed once, and the parsed value is then tried against several
 * known layouts until one fits. Decoding failures are logged and come out as one of the content
 * error cases, so callers don't see the decoder's own exceptions. Writing produces just the
 * current layout and fills in only the members a folder lacks. Equality and hashing of the result
 * rest on the media names and the model alone.
 */
#include "Models/Document/Document.h"
#include "Models/Document/PackageMembers.h"

#include "Utilities/PropertyList/Decoding.h"
#include "Utilities/PropertyList/PropertyList.h"

#include <QLoggingCategory>

#include <limits>

Q_LOGGING_CATEGORY(lcDocumentContent, "orvanta.Document")

using PropertyList::DecodingError;
using PropertyList::KeyedReader;
using PropertyList::Value;

using DocumentPackage::metadataMember;
using DocumentPackage::transcriptMember;

namespace {

// An absent key gives nothing, which keeps "no colour" apart from a stored colour of 0.
std::optional<std::uint32_t> unsigned32IfPresent(const KeyedReader& reader, QStringView key)
{
    if (!reader.contains(key))
        return std::nullopt;
    return reader.unsigned32(key);
}

// Accepts only the 36-character form without braces. QUuid::fromString also takes the braced form,
// 38 characters long, and answers unreadable text with a null id, so both need a check of their
// own. A null id passes only when the text really spells the null UUID; 36 characters of other
// text parse to null and throw.
std::optional<QUuid> uuidIfPresent(const KeyedReader& reader, QStringView key)
{
    const std::optional<QString> text = reader.stringIfPresent(key);
    if (!text)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    if (text->size() != 36 || id.isNull() && *text != QUuid().toString(QUuid::WithoutBraces))
        throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf(key), QStringLiteral("not a UUID"));
    return id;
}

// One element that is not a string fails the whole list instead of being skipped, so positions in
// the result match those in the file. The error carries the element's index: a number in third
// place is reported under index 2.
QStringList strings(const KeyedReader& reader, QStringView key)
{
    QStringList result;
    const Value::Array& array = reader.array(key);
    const QString path = reader.pathOf(key);
    for (std::size_t i = 0; i < array.size(); ++i) {
        const QString* text = array[i].toString();
        if (!text)
            PropertyList::throwTypeMismatch(
                PropertyList::childPath(path, qsizetype(i)), QStringLiteral("a string"), array[i]);
        result.append(*text);
    }
    return result;
}

// Follows the same all-or-nothing rule as strings(): dropping a bad entry would shift the later
// offsets onto the wrong sources.
QList<double> reals(const KeyedReader& reader, QStringView key)
{
    QList<double> result;
    const Value::Array& array = reader.array(key);
    const QString path = reader.pathOf(key);
    for (std::size_t i = 0; i < array.size(); ++i) {
        const std::optional<double> number = array[i].toReal();
        if (!number)
            PropertyList::throwTypeMismatch(
                PropertyList::childPath(path, qsizetype(i)), QStringLiteral("a number"), array[i]);
        result.append(*number);
    }
    return result;
}

// Keeps the segments in file order and copies start and end as stored, without checking that start
// comes before end. A fault in one segment throws out of the loop, and the caller then gives up
// the layout it was trying.
QList<Document::Content::Segment> readSegments(const KeyedReader& reader)
{
    QList<Document::Content::Segment> result;
    const Value::Array& array = reader.array(u"segments");
    for (std::size_t i = 0; i < array.size(); ++i) {
        const KeyedReader record(array[i], PropertyList::childPath(reader.pathOf(u"segments"), qsizetype(i)));
        Document::Content::Segment segment;
        segment.start = record.integer(u"start");
        segment.end = record.integer(u"end");
        segment.content = record.string(u"content");
        segment.tag = record.stringIfPresent(u"tag");
        segment.tagId = uuidIfPresent(record, u"tagId");
        segment.tagColor = unsigned32IfPresent(record, u"tagColor");
        segment.label = record.stringIfPresent(u"label");
        segment.comment = record.stringIfPresent(u"comment");
        result.append(std::move(segment));
    }
    return result;
}

Document::Content::Metadata::Model modelOf(const KeyedReader& reader)
{
    const KeyedReader model = reader.nested(u"model");
    return {model.string(u"variant"), model.string(u"lang")};
}

Document::Content::Metadata::Language languageOf(const KeyedReader& reader)
{
    const KeyedReader lang = reader.nested(u"lang");
    return {lang.string(u"requested"), lang.string(u"detected")};
}

// Core::Error is asked for its user message; other exceptions have only what(), which is taken as
// UTF-8. The result goes into log lines and into the reasons of saving errors.
QString describe(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Core::Error*>(&error))
        return own->userMessage();
    return QString::fromUtf8(error.what());
}

Value stringArray(const QStringList& texts)
{
    Value::Array array;
    array.reserve(std::size_t(texts.size()));
    for (const QString& text : texts)
        array.push_back(Value::string(text));
    return Value::array(std::move(array));
}

} // namespace

// ---- errors ----

namespace {

// The names stand in for a message when an error has no reason, so they can reach the user. The
// switch has no default; the empty string after it is returned only for a value outside the
// enumerators.
QString caseName(Document::Content::Errors::Case kind)
{
    using Case = Document::Content::Errors::Case;
    switch (kind) {
    case Case::loading:
        return QStringLiteral("loading");
    case Case::saving:
        return QStringLiteral("saving");
    case Case::transcriptIsCorrupted:
        return QStringLiteral("transcriptIsCorrupted");
    case Case::transcriptIsMissing:
        return QStringLiteral("transcriptIsMissing");
    case Case::metadataIsCorrupted:
        return QStringLiteral("metadataIsCorrupted");
    case Case::metadataIsMissing:
        return QStringLiteral("metadataIsMissing");
    }
    return {};
}

} // namespace

// Callers put the text form into alerts: the reason, or the case's name.
Document::Content::Errors::Errors(Case kind, QString reason)
    : Core::Error(reason.isEmpty() ? caseName(kind) : reason)
    , m_case(kind)
    , m_reason(std::move(reason))
{
}

// Repeats the choice the constructor makes for the base class message, so the two agree. A loading
// error made with an empty reason reads "loading".
QString Document::Content::Errors::text() const
{
    return m_reason.isEmpty() ? caseName(m_case) : m_reason;
}

// ---- reading ----

Document::Content Document::Content::from(const Node& root)
{
    // A file node has no member map, so passing one instead of a folder ends here.
    const QMap<QString, Node>* members = root.members();
    if (!members)
        throw Errors::loading(QStringLiteral("Unable to read document - nested sections are missing"));
    // The transcript is decoded in full before the metadata is looked up, so its problems are
    // reported first: a package lacking both members gives transcriptIsMissing, and a damaged
    // transcript hides missing metadata.
    const auto transcript = members->constFind(transcriptMember);
    if (transcript == members->constEnd())
        throw Errors::of(Errors::Case::transcriptIsMissing);
    Content content;
    content.transcript = Transcript::from(*transcript);
    const auto metadata = members->constFind(metadataMember);
    if (metadata == members->constEnd())
        throw Errors::of(Errors::Case::metadataIsMissing);
    content.metadata = Metadata::from(*metadata);
    return content;
}

Document::Content::Transcript Document::Content::Transcript::from(const Node& node)
{
    // A member that can't be read and one of zero length are both reported as corrupted; "missing"
    // is kept for a name absent from the folder.
    const std::optional<QByteArray> bytes = node.contents();
    if (!bytes || bytes->isEmpty())
        throw Errors::of(Errors::Case::transcriptIsCorrupted);
    // Held outside the try block because both layout attempts below read from the same parsed
    // value. A parse failure is final, as no other layout could help with bytes that are not a
    // property list.
    std::optional<Value> root;
    try {
        root = PropertyList::parse(*bytes);
    } catch (const std::exception& error) {
        qCCritical(lcDocumentContent, "Unable to read transcript: %s", qUtf8Printable(describe(error)));
        throw Errors::of(Errors::Case::transcriptIsCorrupted);
    }
    // The older layout is tried first and keeps its cells under "justified". Each attempt fills a
    // result of its own, so nothing half read carries over into the next one.
    try {
        const KeyedReader reader(*root);
        // The value is thrown away; the call is there to fail when the record has no "plain"
        // string, which marks it as not being of this layout. Records written by encode() have no
        // such key and so go on to the second attempt.
        reader.string(u"plain");
        Transcript result;
        result.cells = strings(reader, u"justified");
        result.segments = readSegments(reader);
        return result;
    } catch (const std::exception&) {
        qCCritical(lcDocumentContent, "Tried v1 of transcript format, continuing to v2");
    }
    try {
        const KeyedReader reader(*root);
        Transcript result;
        result.cells = strings(reader, u"cells");
        result.segments = readSegments(reader);
        return result;
    } catch (const std::exception& error) {
        qCCritical(lcDocumentContent, "Unable to read transcript: %s", qUtf8Printable(describe(error)));
    }
    throw Errors::of(Errors::Case::transcriptIsCorrupted);
}

// Tries the layouts from newest to oldest, each asking for less than the one before, and returns
// the first that reads without throwing. Damage in an optional key therefore costs that key's
// data, not the document: when "offsets" holds a string, reals() throws in the first two attempts,
// and the third succeeds with no offsets, links or expiry. Sources, model and languages are needed
// in every attempt.
Document::Content::Metadata Document::Content::Metadata::from(const Node& node)
{
    const std::optional<QByteArray> bytes = node.contents();
    if (!bytes || bytes->isEmpty())
        throw Errors::of(Errors::Case::metadataIsCorrupted);
    std::optional<Value> root;
    try {
        root = PropertyList::parse(*bytes);
    } catch (const std::exception& error) {
        qCCritical(lcDocumentContent, "Unable to read V1 of metadata, will bail out. Error was: %s",
            qUtf8Printable(describe(error)));
        throw Errors::of(Errors::Case::metadataIsCorrupted);
    }
    // Versions 2 and 3 lack only optional keys, so they read as version 4;
    // version 1 names its single medium "source".
    try {
        const KeyedReader reader(*root);
        Metadata result;
        result.sources = strings(reader, u"sources");
        // The key's absence leaves the optional unset, which differs from a stored empty list. The
        // number of offsets is not compared with the number of sources here.
        if (reader.contains(u"offsets"))
            result.offsets = reals(reader, u"offsets");
        result.model = modelOf(reader);
        result.lang = languageOf(reader);
        result.downloadedURL = reader.urlIfPresent(u"downloaded_url");
        result.shareLinkURL = reader.urlIfPresent(u"share_link_url");
        result.shareLinkExpiry = reader.dateIfPresent(u"share_link_expiry");
        return result;
    } catch (const std::exception& error) {
        qCCritical(lcDocumentContent, "Unable to read V4 of metadata, proceeding to v3. Error was: %s",
            qUtf8Printable(describe(error)));
    }
    // Reached also by a newer record whose link or expiry entry made the first attempt throw; it
    // then opens without those three values.
    try {
        const KeyedReader reader(*root);
        Metadata result;
        result.sources = strings(reader, u"sources");
        if (reader.contains(u"offsets"))
            result.offsets = reals(reader, u"offsets");
        result.model = modelOf(reader);
        result.lang = languageOf(reader);
        return result;
    } catch (const std::exception& error) {
        qCCritical(lcDocumentContent, "Unable to read V3 of metadata, proceeding to v2. Error was: %s",
            qUtf8Printable(describe(error)));
    }
    try {
        const KeyedReader reader(*root);
        Metadata result;
        result.sources = strings(reader, u"sources");
        result.model = modelOf(reader);
        result.lang = languageOf(reader);
        return result;
    } catch (const std::exception& error) {
        qCCritical(lcDocumentContent, "Unable to read V2 of metadata, proceeding to V1. Error was: %s",
            qUtf8Printable(describe(error)));
    }
    // The single medium becomes a list of one, so code using the result needs no special case for
    // the oldest layout.
    try {
        const KeyedReader reader(*root);
        Metadata result;
        result.sources = QStringList{reader.string(u"source")};
        result.model = modelOf(reader);
        result.lang = languageOf(reader);
        return result;
    } catch (const std::exception& error) {
        qCCritical(lcDocumentContent, "Unable to read V1 of metadata, will bail out. Error was: %s",
            qUtf8Printable(describe(error)));
    }
    throw Errors::of(Errors::Case::metadataIsCorrupted);
}

// ---- writing ----

QByteArray Document::Content::Transcript::encode() const
{
    // Optional fields that are unset get no key at all, so reading the bytes back gives unset
    // fields again and not empty strings.
    try {
        Value::Array records;
        records.reserve(std::size_t(segments.size()));
        for (const Segment& segment : segments) {
            Value record = Value::dictionary();
            record.insert(QStringLiteral("start"), Value::integer(segment.start));
            record.insert(QStringLiteral("end"), Value::integer(segment.end));
            record.insert(QStringLiteral("content"), Value::string(segment.content));
            if (segment.tag)
                record.insert(QStringLiteral("tag"), Value::string(*segment.tag));
            // Written without braces because uuidIfPresent() refuses other lengths than 36. The
            // upper case makes no difference on reading, since QUuid parses hex digits in either
            // case.
            if (segment.tagId)
                record.insert(
                    QStringLiteral("tagId"), Value::string(segment.tagId->toString(QUuid::WithoutBraces).toUpper()));
            if (segment.tagColor)
                record.insert(QStringLiteral("tagColor"), Value::integer(*segment.tagColor));
            if (segment.label)
                record.insert(QStringLiteral("label"), Value::string(*segment.label));
            if (segment.comment)
                record.insert(QStringLiteral("comment"), Value::string(*segment.comment));
            records.push_back(std::move(record));
        }
        Value root = Value::dictionary();
        root.insert(QStringLiteral("cells"), stringArray(cells));
        root.insert(QStringLiteral("segments"), Value::array(std::move(records)));
        return PropertyList::toBinary(root);
    } catch (const std::exception& error) {
        throw Errors::saving(QStringLiteral("Unable to encode transcript: ") + describe(error));
    }
}

QByteArray Document::Content::Metadata::encode() const
{
    try {
        Value root = Value::dictionary();
        root.insert(QStringLiteral("sources"), stringArray(sources));
        // A list that is set but empty is still written, as an empty array, so it stays distinct
        // from no offsets on the next read.
        if (offsets) {
            Value::Array numbers;
            for (const double offset : *offsets)
                numbers.push_back(Value::real(offset));
            root.insert(QStringLiteral("offsets"), Value::array(std::move(numbers)));
        }
        Value modelRecord = Value::dictionary();
        modelRecord.insert(QStringLiteral("variant"), Value::string(model.variant));
        modelRecord.insert(QStringLiteral("lang"), Value::string(model.lang));
        root.insert(QStringLiteral("model"), std::move(modelRecord));
        Value langRecord = Value::dictionary();
        langRecord.insert(QStringLiteral("requested"), Value::string(lang.requested));
        langRecord.insert(QStringLiteral("detected"), Value::string(lang.detected));
        root.insert(QStringLiteral("lang"), std::move(langRecord));
        // The URL and date keys match those read by the first attempt in from(); renaming one here
        // alone would silently lose its value on reopening, as an absent key is no error there.
        if (downloadedURL)
            root.insert(QStringLiteral("downloaded_url"), PropertyList::encodeUrl(*downloadedURL));
        if (shareLinkURL)
            root.insert(QStringLiteral("share_link_url"), PropertyList::encodeUrl(*shareLinkURL));
        if (shareLinkExpiry)
            root.insert(QStringLiteral("share_link_expiry"), Value::date(*shareLinkExpiry));
        return PropertyList::toBinary(root);
    } catch (const std::exception& error) {
        throw Errors::saving(QStringLiteral("Unable to encode metadata: ") + describe(error));
    }
}

// Encodes only what the folder lacks, so bytes already in a node read from disk survive unchanged
// even when they are in an older layout. The members go in one after the other: if encoding the
// metadata throws, a transcript added just before stays in the node.
void Document::Content::addTo(Node& directory) const
{
    QMap<QString, Node>* members = directory.members();
    if (!members)
        throw Errors::saving(QStringLiteral("Unable to create nested files"));
    const bool hadTranscript = members->contains(transcriptMember);
    const bool hadMetadata = members->contains(metadataMember);
    if (!hadTranscript) {
        QByteArray bytes;
        // The reason is wrapped a second time, so a failure reads "Unable to write transcript:
        // Unable to encode transcript: " followed by the cause.
        try {
            bytes = transcript.encode();
        } catch (const Errors& error) {
            throw Errors::saving(QStringLiteral("Unable to write transcript: ") + error.text());
        }
        members->insert(transcriptMember, Node::regularFile(bytes, transcriptMember));
    }
    if (hadMetadata)
        return;
    QByteArray bytes;
    try {
        bytes = metadata.encode();
    } catch (const Errors& error) {
        throw Errors::saving(QStringLiteral("Unable to write metadata: ") + error.text());
    }
    members->insert(metadataMember, Node::regularFile(bytes, metadataMember));
}

size_t qHash(const Document::Content& content, size_t seed)
{
    // Must cover no field that operator== ignores, or equal contents could hash differently. Two
    // contents with the same sources and model but different transcripts are equal and hash alike.
    // The sources are combined in list order, as the list comparison is also sensitive to order.
    QtPrivate::QHashCombine combine;
    for (const QString& source : content.metadata.sources)
        seed = combine(seed, source);
    seed = combine(seed, content.metadata.model.variant);
    return combine(seed, content.metadata.model.lang);
}
