/*
 * Codes a media kind as a dictionary key, using a table of names indexed by the enum's value;
 * decode counts the known names present to tell a valid record from an ambiguous one.
 */
#include "Store/Model/JobMediaKind.h"

#include "Utilities/PropertyList/Decoding.h"

#include <array>
#include <optional>

namespace Store {

namespace {

// Must keep the order of Case, since decode casts the index to it.
constexpr std::array<const char16_t*, 3> kNames{u"audio", u"video", u"package"};

} // namespace

QString JobMediaKind::name() const
{
    return QString::fromUtf16(kNames[m_case]);
}

PropertyList::Value JobMediaKind::encode() const
{
    return PropertyList::Value::dictionary({{name(), PropertyList::Value::dictionary()}});
}

JobMediaKind JobMediaKind::decode(const PropertyList::Value& value, const QString& codingPath)
{
    const PropertyList::KeyedReader reader(value, codingPath);
    std::optional<JobMediaKind> found;
    int matches = 0;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (reader.contains(QStringView(kNames[i]))) {
            found = JobMediaKind(static_cast<Case>(i));
            ++matches;
        }
    }
    if (matches != 1) {
        throw PropertyList::DecodingError(PropertyList::DecodingError::Kind::typeMismatch, codingPath,
            QStringLiteral("Invalid number of keys found, expected one."));
    }
    // The result is dropped: the call is there to fail when the value under the key is no
    // dictionary.
    reader.nested(found->name());
    return *found;
}

} // namespace Store
