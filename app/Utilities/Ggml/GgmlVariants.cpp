/*
 * Maps each model variant to its coding key and its identifier through one table, indexed by the
 * number of the case. Encoding writes the key over an empty dictionary, and decoding looks up
 * every variant's key in the dictionary given. Both go through codingKey(), so a changed spelling
 * reaches both, and records coded with the former one no longer match.
 */
#include "Utilities/Ggml/GgmlVariants.h"

#include "Utilities/PropertyList/Decoding.h"

#include <array>

using PropertyList::DecodingError;
using PropertyList::Value;

namespace {

struct Row {
    const char16_t* codingKey;
    const char16_t* id;
};

// In the order of GgmlVariants::Case.
constexpr std::array<Row, 11> kRows{{
    {u"tiny", u"tiny-ggml"},
    {u"base", u"base-ggml"},
    {u"small", u"small-ggml"},
    {u"medium", u"medium-ggml"},
    {u"medium_distilled", u"distil-medium-ggml"},
    {u"largeV2", u"large-ggml"},
    {u"largeV3", u"large-v3-ggml"},
    {u"largeV3_turbo", u"large-v3-turbo-ggml"},
    {u"largeV3_q8_turbo", u"large-v3-turbo-q8-ggml"},
    {u"largeV3_distilled", u"distil-large-v3-ggml"},
    {u"largeV35_distilled", u"distil-large-v35-ggml"},
}};

// Compares the array's size with the last case: 10 + 1 = 11. The order of the rows is not checked
// here.
static_assert(kRows.size() == GgmlVariants::largeV35_distilled + 1, "one row per case");

} // namespace

const QList<GgmlVariants>& GgmlVariants::allCases()
{
    static const QList<GgmlVariants> cases = [] {
        QList<GgmlVariants> list;
        for (std::size_t i = 0; i < kRows.size(); ++i)
            list.append(GgmlVariants(static_cast<Case>(i)));
        return list;
    }();
    return cases;
}

QString GgmlVariants::codingKey() const
{
    return QString::fromUtf16(kRows[m_case].codingKey);
}

QString GgmlVariants::id() const
{
    return QString::fromUtf16(kRows[m_case].id);
}

Value GgmlVariants::encode() const
{
    return Value::dictionary({{codingKey(), Value::dictionary()}});
}

GgmlVariants GgmlVariants::decode(const Value& value, const QString& codingPath)
{
    const PropertyList::KeyedReader reader(value, codingPath);
    std::optional<GgmlVariants> found;
    int matches = 0;
    for (const GgmlVariants variant : allCases()) {
        // Keys "tiny" and "other" give one match and decode as tiny; "tiny" and "base" give two,
        // an empty dictionary none, and both throw.
        if (reader.contains(variant.codingKey())) {
            found = variant;
            ++matches;
        }
    }
    if (matches != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath,
            QStringLiteral("Invalid number of keys found, expected one."));
    }
    // The value under the key must be a dictionary; what it holds is ignored.
    reader.nested(found->codingKey());
    return *found;
}
