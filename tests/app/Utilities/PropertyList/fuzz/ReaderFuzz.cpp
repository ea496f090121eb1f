// Feeds arbitrary bytes to the property-list reader that opens job records
// and document packages: it must read them or refuse them with a
// FormatError, never read out of bounds, overflow or crash. Whatever it reads
// must be written again and read back to the same bytes.
#include "Utilities/PropertyList/PropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    PropertyList::Value value = PropertyList::Value::boolean(false);
    try {
        value = PropertyList::parse(bytes);
    } catch (const PropertyList::FormatError&) {
        return 0;
    }
    // A value that was read is written again (a record read is a record
    // saved on the next edit), and the writing is stable.
    const QByteArray written = PropertyList::toBinary(value);
    if (PropertyList::toBinary(PropertyList::parse(written)) != written)
        __builtin_trap();
    return 0;
}
