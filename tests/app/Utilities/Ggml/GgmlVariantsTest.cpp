/*
 * Checks the stored form of a model variant: a dictionary whose single key names the variant and
 * whose value is an empty dictionary. A table test takes the listed variants through key, model
 * id, encoding and decoding back. A second test feeds decode hand-built values to fix which shapes
 * it refuses and which extras it ignores.
 */
#include "Utilities/Ggml/GgmlVariants.h"

#include "Utilities/PropertyList/Decoding.h"

#include <gtest/gtest.h>

#include <ostream>

using PropertyList::DecodingError;
using PropertyList::Value;

namespace {

struct VariantRow {
    GgmlVariants variant;
    const char* codingKey;
    const char* id;
};

void PrintTo(const VariantRow& row, std::ostream* os)
{
    *os << row.codingKey;
}

class GgmlVariantRowTest : public ::testing::TestWithParam<VariantRow> { };

TEST_P(GgmlVariantRowTest, HasItsKeyAndModelIdAndRoundTrips)
{
    const VariantRow& row = GetParam();
    EXPECT_EQ(row.variant.codingKey(), QString::fromUtf8(row.codingKey));
    EXPECT_EQ(row.variant.id(), QString::fromUtf8(row.id));
    const Value coded = row.variant.encode();
    // Guards the lookup below; tiny, for example, must encode as the key tiny with an empty
    // dictionary, and nothing beside it.
    ASSERT_EQ(coded.toDictionary()->size(), 1u);
    EXPECT_EQ(*coded.find(QString::fromUtf8(row.codingKey)), Value::dictionary());
    EXPECT_EQ(GgmlVariants::decode(coded), row.variant);
}

// Keys and ids are spelled out since one does not follow from the other: medium_distilled goes
// with distil-medium-ggml, and largeV2 with plain large-ggml.
INSTANTIATE_TEST_SUITE_P(AllVariants, GgmlVariantRowTest,
    ::testing::Values(VariantRow{GgmlVariants::tiny, "tiny", "tiny-ggml"},
        VariantRow{GgmlVariants::base, "base", "base-ggml"}, VariantRow{GgmlVariants::small, "small", "small-ggml"},
        VariantRow{GgmlVariants::medium, "medium", "medium-ggml"},
        VariantRow{GgmlVariants::medium_distilled, "medium_distilled", "distil-medium-ggml"},
        VariantRow{GgmlVariants::largeV2, "largeV2", "large-ggml"},
        VariantRow{GgmlVariants::largeV3, "largeV3", "large-v3-ggml"},
        VariantRow{GgmlVariants::largeV3_turbo, "largeV3_turbo", "large-v3-turbo-ggml"},
        VariantRow{GgmlVariants::largeV3_q8_turbo, "largeV3_q8_turbo", "large-v3-turbo-q8-ggml"},
        VariantRow{GgmlVariants::largeV3_distilled, "largeV3_distilled", "distil-large-v3-ggml"},
        VariantRow{GgmlVariants::largeV35_distilled, "largeV35_distilled", "distil-large-v35-ggml"}));

TEST(GgmlVariantsTest, NeedsExactlyOneKnownKey)
{
    // Turns the result into text for comparing; the marker returned at the end differs from the
    // expected message, so a value that decodes by mistake fails the check.
    const auto failure = [](const Value& value) -> QString {
        try {
            GgmlVariants::decode(value);
        } catch (const DecodingError& error) {
            return error.description();
        }
        return QStringLiteral("<decoded>");
    };
    const QString expected = QStringLiteral("Invalid number of keys found, expected one.");
    EXPECT_EQ(failure(Value::dictionary(
                  {{QStringLiteral("tiny"), Value::dictionary()}, {QStringLiteral("base"), Value::dictionary()}})),
        expected);
    EXPECT_EQ(failure(Value::dictionary()), expected);
    // An unknown key counts as no key, hence the same message as for an empty dictionary.
    EXPECT_EQ(failure(Value::dictionary({{QStringLiteral("huge"), Value::dictionary()}})), expected);

    // The unknown key does not count, even with an integer value, so small is the one key left.
    EXPECT_EQ(GgmlVariants::decode(Value::dictionary(
                  {{QStringLiteral("small"), Value::dictionary()}, {QStringLiteral("other"), Value::integer(1)}})),
        GgmlVariants(GgmlVariants::small));
    EXPECT_EQ(GgmlVariants::decode(Value::dictionary({{QStringLiteral("medium"),
                  Value::dictionary({{QStringLiteral("ignored"), Value::boolean(true)}})}})),
        GgmlVariants(GgmlVariants::medium));
    // The value must be a dictionary, though its contents are ignored, as the case above shows.
    EXPECT_THROW(
        GgmlVariants::decode(Value::dictionary({{QStringLiteral("medium"), Value::string(QStringLiteral("x"))}})),
        DecodingError);
    EXPECT_THROW(GgmlVariants::decode(Value::string(QStringLiteral("largeV3"))), DecodingError);
}

} // namespace
