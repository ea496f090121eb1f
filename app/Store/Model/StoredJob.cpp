/*
 * Converts a job record to property list bytes and back. toData and fromData handle the bytes and
 * call encode and decode, which treat the job's own fields directly and pass lists to encodeList
 * and decodeList with a function for one item. Readers carry a coding path down through the
 * levels, so an error can name the place of the bad value. Strictness varies by field: languages
 * and the voice model's variant fall back to a default, some fields may be missing, and the others
 * fail the whole record.
 */
#include "Store/Model/StoredJob.h"

#include "Utilities/Ggml/GgmlVariants.h"
#include "Utilities/PropertyList/Decoding.h"
#include "Utilities/PropertyList/PropertyList.h"
#include "Utilities/URL/URL.h"
#include "Utilities/UUID/UUIDv6.h"

#include <QDir>
#include <QFileInfo>

namespace Store {

using PropertyList::DecodingError;
using PropertyList::KeyedReader;
using PropertyList::Value;
using Sonari::VoiceLanguage;

namespace {

Value encodeUuid(const QUuid& uuid)
{
    return Value::string(UUID::text(uuid));
}

// QUuid::fromString gives the null UUID for text it cannot parse, so a null result counts as an
// error unless the text spells out the null UUID itself. A braced UUID has 38 characters and fails
// the length test.
QUuid decodeUuid(const KeyedReader& reader, QStringView key)
{
    const QString text = reader.string(key);
    const QUuid uuid = QUuid::fromString(text);
    // QUuid also takes braces; the record form is the bare 36 characters.
    if (text.size() != 36 || (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))) {
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, reader.pathOf(key), QStringLiteral("\"%1\" is no UUID").arg(text));
    }
    return uuid;
}

Value::Array encodeList(const auto& items, auto encodeItem)
{
    Value::Array values;
    values.reserve(std::size_t(items.size()));
    for (const auto& item : items)
        values.push_back(encodeItem(item));
    return values;
}

// Each item is decoded with its own index in the path, so an error in the third segment points at
// index 2. The first item that throws ends the whole list.
template <typename T> QList<T> decodeList(const KeyedReader& reader, QStringView key, auto decodeItem)
{
    const Value::Array& values = reader.array(key);
    const QString path = reader.pathOf(key);
    QList<T> items;
    items.reserve(qsizetype(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        items.append(decodeItem(values[i], PropertyList::childPath(path, qsizetype(i))));
    return items;
}

// A language never fails a record: its name, else (the older whisper form
// shares the names) a bare language code, else Auto.
VoiceLanguage decodeLanguage(const KeyedReader& reader, QStringView key)
{
    const Value* value = reader.valueIfPresent(key);
    const QString* text = value ? value->toString() : nullptr;
    // A missing value and one that is not text end here alike.
    if (!text)
        return VoiceLanguage::auto_;
    if (const auto language = VoiceLanguage::fromRawValue(*text))
        return *language;
    for (const VoiceLanguage language : VoiceLanguage::allCases()) {
        if (language.code() == *text)
            return language;
    }
    return VoiceLanguage::auto_;
}

// The variant comes in three forms. A text is taken as the id without checking it against the
// catalogue, any other value goes through GgmlVariants, and a missing or undecodable one becomes
// the catalogue's bundled model. Since encode writes the id as text, a record read in the second
// form is written back in the first.
StoredVoiceModel decodeVoiceModel(const KeyedReader& reader, const VoiceModelCatalogue& catalogue)
{
    StoredVoiceModel model;
    const Value* variant = reader.valueIfPresent(u"variant");
    if (const QString* id = variant ? variant->toString() : nullptr) {
        model.variant = *id;
    } else if (variant) {
        try {
            model.variant = GgmlVariants::decode(*variant, reader.pathOf(u"variant")).id();
        } catch (const DecodingError&) {
            model.variant = catalogue.bundled();
        }
    } else {
        model.variant = catalogue.bundled();
    }
    model.lang = decodeLanguage(reader, u"lang");
    return model;
}

Value encodeInput(const StoredInput& input)
{
    return Value::dictionary({
        {QStringLiteral("name"), Value::string(input.name)},
        {QStringLiteral("ext"), Value::string(input.ext)},
        {QStringLiteral("origin"), PropertyList::encodeUrl(input.origin)},
    });
}

StoredInput decodeInput(const Value& value, const QString& path)
{
    const KeyedReader reader(value, path);
    // The fields are filled by position, and name and ext are both text, so swapping them would
    // compile without a complaint.
    return StoredInput{reader.string(u"name"), reader.string(u"ext"), reader.url(u"origin")};
}

Value encodeSegment(const StoredSegment& segment)
{
    Value record = Value::dictionary({
        {QStringLiteral("id"), Value::string(segment.id)},
        {QStringLiteral("start"), Value::integer(segment.start)},
        {QStringLiteral("end"), Value::integer(segment.end)},
        {QStringLiteral("content"), Value::string(segment.content)},
    });
    // Tag, label and comment are left out when unset; decodeSegment reads a missing key as none.
    if (segment.tag)
        record.insert(QStringLiteral("tag"), encodeUuid(*segment.tag));
    if (segment.label)
        record.insert(QStringLiteral("label"), Value::string(*segment.label));
    if (segment.comment)
        record.insert(QStringLiteral("comment"), Value::string(*segment.comment));
    record.insert(QStringLiteral("source"), PropertyList::encodeUrl(segment.source));
    return record;
}

// `sources` belongs to the caller and is shared by all segments of one record.
StoredSegment decodeSegment(const Value& value, const QString& path, PropertyList::UrlDecoder& sources)
{
    const KeyedReader reader(value, path);
    StoredSegment segment;
    // Made anew at every read until the store writes the record again.
    std::optional<QString> id = reader.stringIfPresent(u"id");
    // Two reads of a record without ids give its segments different ids, so they cannot be matched
    // by id between those reads.
    segment.id = id ? std::move(*id) : UUID::text(QUuid::createUuid());
    segment.start = reader.integer(u"start");
    segment.end = reader.integer(u"end");
    segment.content = reader.string(u"content");
    // Only a missing tag means no speaker; a tag that is present but no valid UUID fails the
    // record.
    if (reader.contains(u"tag"))
        segment.tag = decodeUuid(reader, u"tag");
    segment.label = reader.stringIfPresent(u"label");
    segment.comment = reader.stringIfPresent(u"comment");
    segment.source = sources.decode(reader.value(u"source"), reader.pathOf(u"source"));
    return segment;
}

Value encodeTag(const StoredTag& tag)
{
    return Value::dictionary({
        {QStringLiteral("id"), encodeUuid(tag.id)},
        {QStringLiteral("content"), Value::string(tag.content)},
        {QStringLiteral("color"), Value::integer(tag.color)},
    });
}

StoredTag decodeTag(const Value& value, const QString& path)
{
    const KeyedReader reader(value, path);
    // Filled by position, so the order here must follow the declaration of StoredTag.
    return StoredTag{decodeUuid(reader, u"id"), reader.string(u"content"), reader.unsigned32(u"color")};
}

} // namespace

Value StoredJob::encode() const
{
    Value record = Value::dictionary({
        {QStringLiteral("id"), Value::string(id)},
        {QStringLiteral("dir"), PropertyList::encodeUrl(dir)},
        {QStringLiteral("meta"), PropertyList::encodeUrl(meta)},
        {QStringLiteral("timestamp"), Value::date(timestamp)},
        {QStringLiteral("modified"), Value::date(modified)},
    });
    if (name)
        record.insert(QStringLiteral("name"), Value::string(*name));
    record.insert(QStringLiteral("category"), category.encode());
    record.insert(QStringLiteral("inputs"), Value::array(encodeList(inputs, encodeInput)));
    record.insert(QStringLiteral("originals"),
        Value::array(encodeList(originals, [](const StoredArtefact& artefact) { return artefact.encode(); })));
    // These two flags are written even when false because decode requires them.
    record.insert(QStringLiteral("isTranscoded"), Value::boolean(isTranscoded));
    record.insert(QStringLiteral("isTranscribed"), Value::boolean(isTranscribed));
    // Written only when true: decode takes a missing key as false. The same holds for
    // isInterrupted below.
    if (isTranscribing)
        record.insert(QStringLiteral("isTranscribing"), Value::boolean(true));
    if (isInterrupted)
        record.insert(QStringLiteral("isInterrupted"), Value::boolean(true));
    record.insert(QStringLiteral("voiceModel"),
        Value::dictionary({
            {QStringLiteral("variant"), Value::string(voiceModel.variant)},
            {QStringLiteral("lang"), Value::string(voiceModel.lang.rawValue())},
        }));
    // Languages are written by raw value, so one that was read as a bare code is stored under its
    // name at the next write.
    record.insert(QStringLiteral("language"),
        Value::dictionary({
            {QStringLiteral("requested"), Value::string(language.requested.rawValue())},
            {QStringLiteral("detected"), Value::string(language.detected.rawValue())},
        }));
    record.insert(QStringLiteral("segments"), Value::array(encodeList(segments, encodeSegment)));
    record.insert(QStringLiteral("tags"), Value::array(encodeList(tags, encodeTag)));
    record.insert(QStringLiteral("isPinned"), Value::boolean(isPinned));
    if (downloadedURL)
        record.insert(QStringLiteral("downloadedURL"), PropertyList::encodeUrl(*downloadedURL));
    if (shareLinkURL)
        record.insert(QStringLiteral("shareLinkURL"), PropertyList::encodeUrl(*shareLinkURL));
    if (shareLinkExpiry)
        record.insert(QStringLiteral("shareLinkExpiry"), Value::date(*shareLinkExpiry));
    if (meetingURL)
        record.insert(QStringLiteral("meetingURL"), Value::string(*meetingURL));
    if (meetingService)
        record.insert(QStringLiteral("meetingService"), Value::string(*meetingService));
    return record;
}

StoredJob StoredJob::decode(const Value& value, const VoiceModelCatalogue& catalogue)
{
    const KeyedReader reader(value);
    StoredJob job;
    job.dir = reader.url(u"dir");
    job.meta = reader.url(u"meta");
    job.timestamp = reader.date(u"timestamp");
    job.id = reader.stringIfPresent(u"id").value_or(URL::lastPathComponent(job.dir));
    // Looked up as a plain value so that a wrong type is tolerated: a modified entry that is
    // missing or no date falls back to the timestamp read above.
    const Value* modified = reader.valueIfPresent(u"modified");
    job.modified = (modified ? modified->toDate() : std::nullopt).value_or(job.timestamp);
    job.name = reader.stringIfPresent(u"name");
    job.category = JobCategory::decode(reader.value(u"category"), reader.pathOf(u"category"));
    job.inputs = decodeList<StoredInput>(reader, u"inputs", decodeInput);
    // StoredArtefact::decode can be passed directly because it takes a value and a path, as
    // decodeList calls it.
    job.originals = decodeList<StoredArtefact>(reader, u"originals", &StoredArtefact::decode);
    job.isTranscoded = reader.boolean(u"isTranscoded");
    job.isTranscribed = reader.boolean(u"isTranscribed");
    job.isTranscribing = reader.booleanIfPresent(u"isTranscribing").value_or(false);
    job.isInterrupted = reader.booleanIfPresent(u"isInterrupted").value_or(false);
    // The dictionary itself must be there, though what it holds may fall back to defaults. The
    // same holds for the language dictionary below.
    job.voiceModel = decodeVoiceModel(reader.nested(u"voiceModel"), catalogue);
    const KeyedReader language = reader.nested(u"language");
    job.language = StoredLanguage{decodeLanguage(language, u"requested"), decodeLanguage(language, u"detected")};
    // One decoder serves all segments of this record. The lambda holds it by reference, so it must
    // outlive the decodeList call, which uses the lambda only until it returns.
    PropertyList::UrlDecoder sources;
    job.segments = decodeList<StoredSegment>(reader, u"segments",
        [&sources](const Value& segment, const QString& path) { return decodeSegment(segment, path, sources); });
    job.tags = decodeList<StoredTag>(reader, u"tags", decodeTag);
    // Optional here although encode writes it every time, so a record without the key loads as not
    // pinned.
    job.isPinned = reader.booleanIfPresent(u"isPinned").value_or(false);
    job.downloadedURL = reader.urlIfPresent(u"downloadedURL");
    job.shareLinkURL = reader.urlIfPresent(u"shareLinkURL");
    job.shareLinkExpiry = reader.dateIfPresent(u"shareLinkExpiry");
    job.meetingURL = reader.stringIfPresent(u"meetingURL");
    job.meetingService = reader.stringIfPresent(u"meetingService");
    return job;
}

QByteArray StoredJob::toData() const
{
    return PropertyList::toBinary(encode());
}

// Errors from parsing and decoding both pass to the caller, who never receives a partly filled
// job. The catalogue is consulted only when the voice model's variant is missing or undecodable.
StoredJob StoredJob::fromData(const QByteArray& bytes, const VoiceModelCatalogue& catalogue)
{
    return decode(PropertyList::parse(bytes), catalogue);
}

} // namespace Store
