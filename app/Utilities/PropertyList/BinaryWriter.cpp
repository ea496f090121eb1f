#include "Utilities/PropertyList/BinaryWriter.h"

#include "Utilities/PropertyList/Dates.h"
#include "Utilities/PropertyList/PropertyList.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <vector>

namespace PropertyList {

namespace {

// The fewest bytes (1, 2, 4 or 8) that hold `value`.
int widthOf(std::uint64_t value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFULL)
        return 4;
    return 8;
}

// At most the number of objects written: every value and every key, before
// equal texts are shared.
std::uint64_t objectBound(const Value& value)
{
    std::uint64_t count = 1;
    if (const auto* values = value.toArray()) {
        for (const Value& item : *values)
            count += objectBound(item);
    } else if (const auto* entries = value.toDictionary()) {
        for (const Value::Entry& entry : *entries)
            count += 1 + objectBound(entry.value);
    }
    return count;
}

class Writer {
public:
    explicit Writer(const Value& root)
        : m_refSize(widthOf(objectBound(root)))
    {
        m_out.append("bplist00");
        const std::uint64_t top = write(root);

        const auto tableOffset = std::uint64_t(m_out.size());
        const int offsetSize = widthOf(tableOffset);
        for (const std::uint64_t offset : m_offsets)
            appendNumber(offset, offsetSize);
        m_out.append(QByteArray(6, '\0'));
        m_out.append(char(offsetSize));
        m_out.append(char(m_refSize));
        appendNumber(m_offsets.size(), 8);
        appendNumber(top, 8);
        appendNumber(tableOffset, 8);
    }

    QByteArray bytes() && { return std::move(m_out); }

private:
    void appendNumber(std::uint64_t value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            m_out.append(char((value >> shift) & 0xFF));
    }

    // Starts a new object; answers its reference.
    std::uint64_t begin()
    {
        m_offsets.push_back(std::uint64_t(m_out.size()));
        return m_offsets.size() - 1;
    }

    // A marker with a count: in its low nibble, or after it as an integer.
    void appendMarker(std::uint8_t type, std::uint64_t count)
    {
        if (count < 0xF) {
            m_out.append(char((type << 4) | count));
            return;
        }
        m_out.append(char((type << 4) | 0xF));
        appendInteger(count);
    }

    void appendInteger(std::uint64_t bits, bool negative = false)
    {
        // Negative numbers take all eight bytes, which readers take as signed.
        const int size = negative ? 8 : widthOf(bits);
        const int power = size == 1 ? 0 : size == 2 ? 1 : size == 4 ? 2 : 3;
        m_out.append(char(0x10 | power));
        appendNumber(bits, size);
    }

    void appendReal(std::uint8_t marker, double value)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        m_out.append(char(marker));
        appendNumber(bits, 8);
    }

    std::uint64_t writeString(const QString& text)
    {
        if (const auto found = m_strings.constFind(text); found != m_strings.cend())
            return *found;
        const std::uint64_t ref = begin();
        const bool ascii = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
        if (ascii) {
            appendMarker(0x5, std::uint64_t(text.size()));
            m_out.append(text.toLatin1());
        } else {
            appendMarker(0x6, std::uint64_t(text.size()));
            for (const QChar c : text)
                appendNumber(c.unicode(), 2);
        }
        m_strings.insert(text, ref);
        return ref;
    }

    std::uint64_t write(const Value& value)
    {
        switch (value.type()) {
        case Value::Type::boolean: {
            const std::uint64_t ref = begin();
            m_out.append(*value.toBool() ? char(0x09) : char(0x08));
            return ref;
        }
        case Value::Type::integer: {
            const std::int64_t number = *value.toInteger();
            const std::uint64_t ref = begin();
            appendInteger(static_cast<std::uint64_t>(number), number < 0);
            return ref;
        }
        case Value::Type::real: {
            const std::uint64_t ref = begin();
            appendReal(0x23, *value.toReal());
            return ref;
        }
        case Value::Type::date: {
            const auto seconds = secondsFromReferenceDate(*value.toDate());
            if (!seconds)
                throw FormatError(QStringLiteral("date out of range"));
            const std::uint64_t ref = begin();
            appendReal(0x33, *seconds);
            return ref;
        }
        case Value::Type::string:
            return writeString(*value.toString());
        case Value::Type::data: {
            const QByteArray& bytes = *value.toData();
            const std::uint64_t ref = begin();
            appendMarker(0x4, std::uint64_t(bytes.size()));
            m_out.append(bytes);
            return ref;
        }
        case Value::Type::array: {
            std::vector<std::uint64_t> refs;
            refs.reserve(value.toArray()->size());
            for (const Value& item : *value.toArray())
                refs.push_back(write(item));
            const std::uint64_t ref = begin();
            appendMarker(0xA, refs.size());
            for (const std::uint64_t item : refs)
                appendNumber(item, m_refSize);
            return ref;
        }
        case Value::Type::dictionary: {
            const Value::Dictionary& entries = *value.toDictionary();
            std::vector<std::uint64_t> keys;
            std::vector<std::uint64_t> values;
            keys.reserve(entries.size());
            values.reserve(entries.size());
            for (const Value::Entry& entry : entries) {
                keys.push_back(writeString(entry.key));
                values.push_back(write(entry.value));
            }
            const std::uint64_t ref = begin();
            appendMarker(0xD, entries.size());
            for (const std::uint64_t key : keys)
                appendNumber(key, m_refSize);
            for (const std::uint64_t item : values)
                appendNumber(item, m_refSize);
            return ref;
        }
        }
        throw FormatError(QStringLiteral("unsupported value"));
    }

    const int m_refSize;
    QByteArray m_out;
    std::vector<std::uint64_t> m_offsets;
    QHash<QString, std::uint64_t> m_strings;
};

} // namespace

QByteArray writeBinary(const Value& value)
{
    return Writer(value).bytes();
}

} // namespace PropertyList
