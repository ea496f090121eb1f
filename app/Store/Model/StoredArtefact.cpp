/*
 * Converts artefact records, and the metadata files that wrap them with their links, to and from
 * property lists. Meta::toData and Meta::fromData handle the bytes and go through Meta's encode
 * and decode, which in turn use those of StoredArtefact for the record inside. Reading is strict
 * about required fields and links, but goes through `lenient` for the optional fields, so a
 * damaged one does not cost the whole record.
 */
#include "Store/Model/StoredArtefact.h"

#include "Utilities/PropertyList/Decoding.h"
#include "Utilities/PropertyList/PropertyList.h"

namespace Store {

using PropertyList::KeyedReader;
using PropertyList::Value;

namespace {

// Optional fields that never fail the record: anything unreadable is none.
template <typename Read> auto lenient(Read&& read) -> decltype(read())
{
    try {
        // The result has the type that `read` returns, so `read` must return an optional for the
        // std::nullopt below to fit. Exceptions other than DecodingError pass through.
        return read();
    } catch (const PropertyList::DecodingError&) {
        return std::nullopt;
    }
}

} // namespace

Value StoredArtefact::encode() const
{
    Value record = Value::dictionary({
        {QStringLiteral("binary"), PropertyList::encodeUrl(binary)},
        {QStringLiteral("meta"), PropertyList::encodeUrl(meta)},
        {QStringLiteral("name"), Value::string(name)},
        {QStringLiteral("ext"), Value::string(ext)},
        {QStringLiteral("alternate"), Value::string(alternate)},
    });
    // An unset optional field is left out of the dictionary, which decode reads as none.
    if (location)
        record.insert(QStringLiteral("location"), location->encode());
    if (offset)
        record.insert(QStringLiteral("offset"), Value::real(*offset));
    if (duration)
        record.insert(QStringLiteral("duration"), Value::real(*duration));
    return record;
}

StoredArtefact StoredArtefact::decode(const Value& value, const QString& codingPath)
{
    const KeyedReader reader(value, codingPath);
    StoredArtefact artefact;
    artefact.binary = reader.url(u"binary");
    artefact.meta = reader.url(u"meta");
    artefact.name = reader.string(u"name");
    artefact.ext = reader.string(u"ext");
    // The name must be read before this, as it stands in for an alternate that is missing or
    // unreadable.
    artefact.alternate = lenient([&] { return reader.stringIfPresent(u"alternate"); }).value_or(artefact.name);
    // A location with a start but no end is dropped whole, not half filled. The return type is
    // spelled out because the two returns differ in type.
    artefact.location = lenient([&]() -> std::optional<ArtefactLocation> {
        if (const Value* location = reader.valueIfPresent(u"location"))
            return ArtefactLocation::decode(*location, reader.pathOf(u"location"));
        return std::nullopt;
    });
    artefact.offset = lenient([&] { return reader.realIfPresent(u"offset"); });
    artefact.duration = lenient([&] { return reader.realIfPresent(u"duration"); });
    return artefact;
}

Value StoredArtefact::Meta::encode() const
{
    Value linkTable = Value::dictionary();
    // QMap iterates in key order, so labels are written sorted, whatever order they were added in.
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        Value::Array addresses;
        for (const QUrl& address : it.value())
            addresses.push_back(PropertyList::encodeUrl(address));
        linkTable.insert(it.key(), Value::array(std::move(addresses)));
    }
    return Value::dictionary({{QStringLiteral("artefact"), artefact.encode()}, {QStringLiteral("links"), linkTable}});
}

StoredArtefact::Meta StoredArtefact::Meta::decode(const Value& value, const QString& codingPath)
{
    const KeyedReader reader(value, codingPath);
    Meta meta;
    meta.artefact = StoredArtefact::decode(reader.value(u"artefact"), reader.pathOf(u"artefact"));
    // This comes before the loop because it fails on a value that is no dictionary, and the loop
    // dereferences toDictionary() without a check of its own.
    const KeyedReader linkTable = reader.nested(u"links");
    for (const Value::Entry& entry : *reader.value(u"links").toDictionary()) {
        const QString labelPath = linkTable.pathOf(entry.key);
        const Value::Array* addresses = entry.value.toArray();
        if (!addresses)
            PropertyList::throwTypeMismatch(labelPath, PropertyList::describe(Value::Type::array), entry.value);
        // Indexing creates the entry, so a label over an empty array is kept with an empty list.
        // One unreadable address fails the whole file.
        QList<QUrl>& list = meta.links[entry.key];
        for (std::size_t i = 0; i < addresses->size(); ++i)
            list.append(PropertyList::decodeUrl((*addresses)[i], PropertyList::childPath(labelPath, qsizetype(i))));
    }
    return meta;
}

QByteArray StoredArtefact::Meta::toData() const
{
    return PropertyList::toBinary(encode());
}

StoredArtefact::Meta StoredArtefact::Meta::fromData(const QByteArray& bytes)
{
    return decode(PropertyList::parse(bytes));
}

} // namespace Store
