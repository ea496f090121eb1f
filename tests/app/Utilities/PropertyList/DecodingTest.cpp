/*
 * Checks how typed reads of property-list values succeed or fail, and how addresses are coded as
 * dictionaries. The reader tests wrap one small dictionary in a KeyedReader and compare the kind
 * and coding path of the error thrown. The address tests hold decodeUrl to known addresses, then
 * use it as the reference for a UrlDecoder kept across many calls.
 */
#include "Utilities/PropertyList/Decoding.h"

#include <gtest/gtest.h>

using PropertyList::DecodingError;
using PropertyList::KeyedReader;
using PropertyList::Value;

namespace {

// `name` has the wrong type for a number, `count` is a number outside the unsigned range, and
// `inner` gives an error path of two keys.
Value record()
{
    return Value::dictionary({
        {QStringLiteral("name"), Value::string(QStringLiteral("x"))},
        {QStringLiteral("count"), Value::integer(-1)},
        {QStringLiteral("inner"), Value::dictionary({{QStringLiteral("flag"), Value::string(QStringLiteral("yes"))}})},
    });
}

// Runs `read` and returns the kind of the DecodingError it throws. A read that throws nothing is
// first marked as a failure, so the `dataCorrupted` returned then cannot pass for the expected
// kind.
DecodingError::Kind kindOf(const std::function<void()>& read, QString* path = nullptr)
{
    try {
        read();
    } catch (const DecodingError& error) {
        if (path)
            *path = error.codingPath();
        return error.kind();
    }
    ADD_FAILURE() << "no error";
    return DecodingError::Kind::dataCorrupted;
}

TEST(DecodingTest, MissingKeysWrongTypesAndBadValuesAreTold)
{
    const Value value = record();
    const KeyedReader reader(value);
    QString path;
    EXPECT_EQ(kindOf([&] { reader.string(u"missing"); }, &path), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(path, QStringLiteral("missing"));
    EXPECT_EQ(kindOf([&] { reader.integer(u"name"); }), DecodingError::Kind::typeMismatch);
    // -1 is an integer, so the type matches; it is the value that does not fit 32 unsigned bits.
    EXPECT_EQ(kindOf([&] { reader.unsigned32(u"count"); }), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(kindOf([&] { reader.nested(u"inner").boolean(u"flag"); }, &path), DecodingError::Kind::typeMismatch);
    EXPECT_EQ(path, QStringLiteral("inner.flag"));
}

TEST(DecodingTest, IfPresentReadsNothingForAMissingKeyButStillChecksTheType)
{
    const Value value = record();
    const KeyedReader reader(value);
    EXPECT_FALSE(reader.stringIfPresent(u"missing").has_value());
    EXPECT_EQ(reader.stringIfPresent(u"name"), QStringLiteral("x"));
    EXPECT_THROW(reader.dateIfPresent(u"name"), DecodingError);
}

TEST(DecodingTest, AddressesUseTheRelativeAndBaseForm)
{
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/a folder/Interview.m4a"));
    const Value coded = PropertyList::encodeUrl(file);
    ASSERT_EQ(coded.toDictionary()->size(), 1u);
    EXPECT_EQ(*coded.find(u"relative")->toString(), QStringLiteral("file:///tmp/a%20folder/Interview.m4a"));
    EXPECT_EQ(PropertyList::decodeUrl(coded, {}), file);

    // The base ends in a slash, so the file name goes below ABC; without the slash it would take
    // the place of ABC.
    const Value relative = Value::dictionary({
        {QStringLiteral("relative"), Value::string(QStringLiteral("or_1_m4a.plist"))},
        {QStringLiteral("base"), PropertyList::encodeUrl(QUrl(QStringLiteral("file:///jobs/ABC/")))},
    });
    EXPECT_EQ(PropertyList::decodeUrl(relative, {}), QUrl(QStringLiteral("file:///jobs/ABC/or_1_m4a.plist")));

    // A bare text is refused although it reads as an address, because the dictionary form is
    // required.
    EXPECT_THROW(PropertyList::decodeUrl(Value::string(QStringLiteral("file:///x")), {}), DecodingError);
    EXPECT_THROW(
        PropertyList::decodeUrl(Value::dictionary({{QStringLiteral("relative"), Value::string(QString())}}), {}),
        DecodingError);
}

TEST(DecodingTest, ADecoderParsingEachTextOnceDecodesEveryAddressAsItsOwnForm)
{
    const auto plain = [](const char* text) {
        return Value::dictionary({{QStringLiteral("relative"), Value::string(QString::fromUtf8(text))}});
    };
    const auto based = [&](const char* text, const char* base) {
        return Value::dictionary({
            {QStringLiteral("relative"), Value::string(QString::fromUtf8(text))},
            {QStringLiteral("base"), plain(base)},
        });
    };
    // The same text relative to two bases, and alone, is three addresses.
    const std::vector<Value> values{
        plain("file:///jobs/A/tr_1.plist"),
        based("tr_1.plist", "file:///jobs/A/"),
        based("tr_1.plist", "file:///jobs/B/"),
        plain("tr_1.plist"),
        plain("file:///jobs/B/tr_1.plist"),
    };
    // One decoder serves both passes, so in the second it has already met each text. A result
    // remembered by the text alone would mix up the bases A and B.
    PropertyList::UrlDecoder decoder;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(decoder.decode(values[i], {}), PropertyList::decodeUrl(values[i], {}))
                << "pass " << pass << ", " << i;
    }
    // A damaged address stays damaged however often it is met.
    for (int pass = 0; pass < 2; ++pass)
        EXPECT_EQ(kindOf([&] { decoder.decode(plain(""), {}); }), DecodingError::Kind::dataCorrupted);
}

} // namespace
