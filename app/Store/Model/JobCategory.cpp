/*
 * Maps job categories to their stored texts and back through one table indexed by the enum's
 * value. decode accepts a text that fromRawValue finds in the table and throws for anything else.
 */
#include "Store/Model/JobCategory.h"

#include "Utilities/PropertyList/Decoding.h"

#include <array>

namespace Store {

namespace {

// The order must match Case: meeting is 2 and finds its text at index 2. Reordering one side alone
// would change what existing records mean.
constexpr std::array<const char16_t*, 4> kRawValues{u"project", u"recording", u"meeting", u"download"};

} // namespace

std::optional<JobCategory> JobCategory::fromRawValue(QStringView rawValue)
{
    for (std::size_t i = 0; i < kRawValues.size(); ++i) {
        if (rawValue == QStringView(kRawValues[i]))
            return JobCategory(static_cast<Case>(i));
    }
    // The comparison is exact, so "Project" with a capital finds nothing.
    return std::nullopt;
}

const QList<JobCategory>& JobCategory::allCases()
{
    static const QList<JobCategory> cases{standard, recording, meeting, download};
    return cases;
}

QString JobCategory::rawValue() const
{
    return QString::fromUtf16(kRawValues[m_case]);
}

PropertyList::Value JobCategory::encode() const
{
    return PropertyList::Value::string(rawValue());
}

JobCategory JobCategory::decode(const PropertyList::Value& value, const QString& codingPath)
{
    const QString* text = value.toString();
    if (!text)
        PropertyList::throwTypeMismatch(codingPath, PropertyList::describe(PropertyList::Value::Type::string), value);
    if (const auto category = fromRawValue(*text))
        return *category;
    throw PropertyList::DecodingError(PropertyList::DecodingError::Kind::dataCorrupted, codingPath,
        QStringLiteral("\"%1\" is no job category").arg(*text));
}

} // namespace Store
