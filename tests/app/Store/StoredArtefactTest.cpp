/*
 * Checks how a single artefact record is read from a property list value and written back. The
 * tests start from a smallest valid record, then add or drop one key at a time with the two
 * helpers and look at what decoding makes of it. Required keys make decoding throw, while optional
 * ones that are missing or malformed read as absent or fall back.
 */
#include "Store/Model/StoredArtefact.h"

#include "Utilities/PropertyList/Decoding.h"

#include <gtest/gtest.h>

using namespace Store;
using PropertyList::DecodingError;
using PropertyList::Value;

namespace {

// "alternate" differs from "name" on purpose of the fallback test, which could not otherwise tell
// which of them was read. The key order matters as well, since the encoding test compares keys as
// an ordered list.
Value minimalRecord()
{
    return Value::dictionary({
        {QStringLiteral("binary"), PropertyList::encodeUrl(QUrl(QStringLiteral("file:///jobs/A/or_1.m4a")))},
        {QStringLiteral("meta"), PropertyList::encodeUrl(QUrl(QStringLiteral("file:///jobs/A/or_1_m4a.plist")))},
        {QStringLiteral("name"), Value::string(QStringLiteral("Interview"))},
        {QStringLiteral("ext"), Value::string(QStringLiteral("m4a"))},
        {QStringLiteral("alternate"), Value::string(QStringLiteral("Original 1"))},
    });
}

// Takes the record by value, so the caller's stays unchanged and calls can be nested to set
// several keys.
Value with(Value record, const QString& key, Value value)
{
    record.insert(key, std::move(value));
    return record;
}

// Rebuilds the dictionary without `key` and keeps the order of the rest. `record` must be a
// dictionary, as the result of toDictionary() is used unchecked.
Value without(const Value& record, QStringView key)
{
    Value::Dictionary kept;
    for (const Value::Entry& entry : *record.toDictionary()) {
        if (entry.key != key)
            kept.push_back(entry);
    }
    return Value::dictionary(std::move(kept));
}

TEST(StoredArtefactTest, EncodesExactlyTheFiveKeysWhenNothingOptionalIsSet)
{
    const StoredArtefact artefact = StoredArtefact::decode(minimalRecord());
    const Value coded = artefact.encode();
    QStringList keys;
    for (const Value::Entry& entry : *coded.toDictionary())
        keys << entry.key;
    EXPECT_EQ(keys,
        QStringList({QStringLiteral("binary"), QStringLiteral("meta"), QStringLiteral("name"), QStringLiteral("ext"),
            QStringLiteral("alternate")}));
}

TEST(StoredArtefactTest, UnreadableOptionalValuesReadAsAbsent)
{
    // With "alternate" gone, the artefact's name takes its place.
    const StoredArtefact noAlternate = StoredArtefact::decode(without(minimalRecord(), u"alternate"));
    EXPECT_EQ(noAlternate.alternate, QStringLiteral("Interview"));

    // Each value is wrong in its own way: text for a number, a boolean for a number, and a
    // location with a start but no end. None of them spoils the rest of the record.
    const StoredArtefact odd = StoredArtefact::decode(
        with(with(with(minimalRecord(), QStringLiteral("duration"), Value::string(QStringLiteral("2 s"))),
                 QStringLiteral("offset"), Value::boolean(true)),
            QStringLiteral("location"), Value::dictionary({{QStringLiteral("start"), Value::integer(5)}})));
    EXPECT_FALSE(odd.duration.has_value());
    EXPECT_FALSE(odd.offset.has_value());
    EXPECT_FALSE(odd.location.has_value());
    EXPECT_EQ(odd.name, QStringLiteral("Interview"));
    EXPECT_EQ(odd.alternate, QStringLiteral("Original 1"));
}

TEST(StoredArtefactTest, RequiredKeysFailTheRecord)
{
    // "alternate" is not in this list because it has a fallback.
    for (const char16_t* key : {u"binary", u"meta", u"name", u"ext"})
        EXPECT_THROW(StoredArtefact::decode(without(minimalRecord(), key)), DecodingError)
            << QString::fromUtf16(key).toStdString();
}

TEST(StoredArtefactTest, MetadataFilesNeedTheirLinkTable)
{
    StoredArtefact::Meta meta{StoredArtefact::decode(minimalRecord()), {}};
    meta.links[QStringLiteral("transcodings")] = {QUrl(QStringLiteral("file:///jobs/A/tc_2_wav.plist"))};
    EXPECT_EQ(StoredArtefact::Meta::fromData(meta.toData()), meta);

    // The same artefact decodes below with an empty table, so the missing "links" key alone causes
    // this failure.
    const Value noLinks = Value::dictionary({{QStringLiteral("artefact"), minimalRecord()}});
    EXPECT_THROW(StoredArtefact::Meta::decode(noLinks), DecodingError);
    const Value emptyLinks = Value::dictionary(
        {{QStringLiteral("artefact"), minimalRecord()}, {QStringLiteral("links"), Value::dictionary()}});
    EXPECT_TRUE(StoredArtefact::Meta::decode(emptyLinks).links.isEmpty());
}

} // namespace
