/*
 * Converts an artefact's stretch of time to and from a property list dictionary; encode and decode
 * must use the same two keys, or written records could not be read back.
 */
#include "Store/Model/ArtefactLocation.h"

#include "Utilities/PropertyList/Decoding.h"

namespace Store {

PropertyList::Value ArtefactLocation::encode() const
{
    using PropertyList::Value;
    return Value::dictionary(
        {{QStringLiteral("start"), Value::integer(start)}, {QStringLiteral("end"), Value::integer(end)}});
}

ArtefactLocation ArtefactLocation::decode(const PropertyList::Value& value, const QString& codingPath)
{
    const PropertyList::KeyedReader reader(value, codingPath);
    return ArtefactLocation{reader.integer(u"start"), reader.integer(u"end")};
}

} // namespace Store
