#include "Utilities/PropertyList/BinaryReader.h"

#include "Utilities/PropertyList/Dates.h"
#include "Utilities/PropertyList/PropertyList.h"

#include <QHash>

#include <cmath>
#include <cstring>
#include <limits>

namespace PropertyList {

namespace {

constexpr qsizetype kHeaderSize = 8;
constexpr qsizetype kTrailerSize = 32;

[[noreturn]] void fail(const QString& detail)
{
    throw FormatError(detail);
}

class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    Value read()
    {
        if (m_bytes.size() < kHeaderSize + kTrailerSize || !m_bytes.startsWith("bplist0"))
            fail(QStringLiteral("no binary property list"));

        const qsizetype trailer = m_bytes.size() - kTrailerSize;
        m_offsetSize = byteAt(trailer + 6);
        m_refSize = byteAt(trailer + 7);
        const std::uint64_t objectCount = unsignedAt(trailer + 8, 8);
        const std::uint64_t topObject = unsignedAt(trailer + 16, 8);
        const std::uint64_t tableOffset = unsignedAt(trailer + 24, 8);

        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            fail(QStringLiteral("bad trailer"));
        if (objectCount == 0 || topObject >= objectCount)
            fail(QStringLiteral("bad object count"));
        if (tableOffset < std::uint64_t(kHeaderSize) || tableOffset > std::uint64_t(trailer)
            || objectCount > (std::uint64_t(trailer) - tableOffset) / m_offsetSize)
            fail(QStringLiteral("offset table out of bounds"));

        m_objectCount = objectCount;
        m_tableOffset = qsizetype(tableOffset);
        m_objectsEnd = m_tableOffset;
        return object(topObject, 0);
    }

private:
    std::uint8_t byteAt(qsizetype at) const
    {
        if (at < 0 || at >= m_bytes.size())
            fail(QStringLiteral("read past the end"));
        return static_cast<std::uint8_t>(m_bytes.at(at));
    }

    void require(qsizetype at, std::uint64_t length) const
    {
        if (at < kHeaderSize || at > m_objectsEnd || length > std::uint64_t(m_objectsEnd - at))
            fail(QStringLiteral("object out of bounds"));
    }

    // Big-endian unsigned number of `size` bytes (1 to 8).
    std::uint64_t unsignedAt(qsizetype at, int size) const
    {
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | byteAt(at + i);
        return value;
    }

    qsizetype offsetOf(std::uint64_t ref) const
    {
        if (ref >= m_objectCount)
            fail(QStringLiteral("object reference out of range"));
        const std::uint64_t offset = unsignedAt(m_tableOffset + qsizetype(ref) * m_offsetSize, m_offsetSize);
        if (offset < std::uint64_t(kHeaderSize) || offset >= std::uint64_t(m_objectsEnd))
            fail(QStringLiteral("object offset out of bounds"));
        return qsizetype(offset);
    }

    // The count of a variable-length object: the marker's low nibble, or an
    // integer object after the marker when the nibble is 0xF. Moves `at` to
    // the object's content.
    std::uint64_t countAt(qsizetype& at, std::uint8_t nibble) const
    {
        ++at;
        if (nibble != 0xF)
            return nibble;
        const std::uint8_t marker = byteAt(at);
        if ((marker & 0xF0) != 0x10)
            fail(QStringLiteral("bad length"));
        const int size = 1 << (marker & 0x0F);
        if (size > 8)
            fail(QStringLiteral("length too large"));
        require(at + 1, std::uint64_t(size));
        const std::uint64_t count = unsignedAt(at + 1, size);
        at += 1 + size;
        return count;
    }

    Value object(std::uint64_t ref, int depth)
    {
        if (depth > maxNestingDepth)
            fail(QStringLiteral("nested too deeply"));
        // Every value read fills a reference slot of at least one byte, so a
        // list that makes more values than it has bytes shares containers to
        // blow up in size.
        if (++m_visited > m_bytes.size())
            fail(QStringLiteral("too many shared values"));
        qsizetype at = offsetOf(ref);
        // Texts and data are read once per place in the file and then shared:
        // read afresh for every reference, one long text named by many
        // references would fill the memory from a small file.
        if (const auto shared = m_leaves.constFind(at); shared != m_leaves.cend())
            return *shared;
        const qsizetype objectAt = at;
        const std::uint8_t marker = byteAt(at);
        const std::uint8_t nibble = marker & 0x0F;

        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08)
                return Value::boolean(false);
            if (marker == 0x09)
                return Value::boolean(true);
            fail(QStringLiteral("unsupported simple value"));
        case 0x1: {
            if (nibble > 4)
                fail(QStringLiteral("bad integer size"));
            const int size = 1 << nibble;
            require(at + 1, std::uint64_t(size));
            // Sixteen-byte integers carry the value in their low eight bytes.
            const std::uint64_t bits = unsignedAt(at + 1 + (size == 16 ? 8 : 0), size == 16 ? 8 : size);
            return Value::integer(static_cast<std::int64_t>(bits));
        }
        case 0x2: {
            if (nibble != 2 && nibble != 3)
                fail(QStringLiteral("bad real size"));
            return Value::real(realAt(at + 1, 1 << nibble));
        }
        case 0x3: {
            if (marker != 0x33)
                fail(QStringLiteral("bad date"));
            const auto date = dateFromReferenceSeconds(realAt(at + 1, 8));
            if (!date)
                fail(QStringLiteral("date out of range"));
            return Value::date(*date);
        }
        case 0x4: {
            const std::uint64_t length = countAt(at, nibble);
            requireLeaf(at, length);
            return shareLeaf(objectAt, Value::data(m_bytes.mid(at, qsizetype(length))));
        }
        case 0x5: {
            const std::uint64_t length = countAt(at, nibble);
            requireLeaf(at, length);
            return shareLeaf(objectAt, Value::string(QString::fromLatin1(m_bytes.constData() + at, qsizetype(length))));
        }
        case 0x6: {
            const std::uint64_t units = countAt(at, nibble);
            if (units > std::uint64_t(std::numeric_limits<qsizetype>::max() / 2))
                fail(QStringLiteral("text too long"));
            requireLeaf(at, units * 2);
            QString text(qsizetype(units), Qt::Uninitialized);
            for (qsizetype i = 0; i < qsizetype(units); ++i)
                text[i] = QChar(char16_t(unsignedAt(at + 2 * i, 2)));
            return shareLeaf(objectAt, Value::string(text));
        }
        case 0x7: {
            const std::uint64_t length = countAt(at, nibble);
            requireLeaf(at, length);
            return shareLeaf(objectAt, Value::string(QString::fromUtf8(m_bytes.constData() + at, qsizetype(length))));
        }
        case 0x8: {
            require(at + 1, std::uint64_t(nibble) + 1);
            return Value::integer(static_cast<std::int64_t>(unsignedAt(at + 1, nibble + 1)));
        }
        case 0xA:
        case 0xC: {
            const std::uint64_t count = countAt(at, nibble);
            requireRefs(at, count);
            Value::Array values;
            values.reserve(std::size_t(count));
            for (std::uint64_t i = 0; i < count; ++i)
                values.push_back(object(refAt(at, i), depth + 1));
            return Value::array(std::move(values));
        }
        case 0xD: {
            const std::uint64_t count = countAt(at, nibble);
            if (count > std::numeric_limits<std::uint64_t>::max() / 2)
                fail(QStringLiteral("too many references"));
            requireRefs(at, count * 2);
            Value::Dictionary entries;
            entries.reserve(std::size_t(count));
            for (std::uint64_t i = 0; i < count; ++i) {
                Value key = object(refAt(at, i), depth + 1);
                const QString* text = key.toString();
                if (!text)
                    fail(QStringLiteral("dictionary key is no text"));
                entries.push_back(Value::Entry{*text, object(refAt(at, count + i), depth + 1)});
            }
            return Value::dictionary(std::move(entries));
        }
        default:
            fail(QStringLiteral("unknown object type"));
        }
    }

    double realAt(qsizetype at, int size) const
    {
        require(at, std::uint64_t(size));
        const std::uint64_t bits = unsignedAt(at, size);
        if (size == 4) {
            const auto narrow = static_cast<std::uint32_t>(bits);
            float value;
            std::memcpy(&value, &narrow, sizeof value);
            return value;
        }
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    void requireRefs(qsizetype at, std::uint64_t count) const
    {
        if (count > std::uint64_t(m_objectsEnd) / m_refSize)
            fail(QStringLiteral("too many references"));
        require(at, count * m_refSize);
    }

    // The content of a text or data object. Objects a writer makes never
    // overlap, so all the contents together fit in the file; objects that
    // overlap to read the same bytes again and again are refused.
    void requireLeaf(qsizetype at, std::uint64_t length)
    {
        require(at, length);
        m_leafBytes += qsizetype(length);
        if (m_leafBytes > m_bytes.size())
            fail(QStringLiteral("overlapping values"));
    }

    Value shareLeaf(qsizetype objectAt, Value value)
    {
        m_leaves.insert(objectAt, value);
        return value;
    }

    std::uint64_t refAt(qsizetype at, std::uint64_t index) const
    {
        return unsignedAt(at + qsizetype(index) * m_refSize, m_refSize);
    }

    const QByteArray& m_bytes;
    int m_offsetSize = 0;
    int m_refSize = 0;
    std::uint64_t m_objectCount = 0;
    qsizetype m_tableOffset = 0;
    qsizetype m_objectsEnd = 0;
    qsizetype m_visited = 0;
    qsizetype m_leafBytes = 0;
    QHash<qsizetype, Value> m_leaves;
};

} // namespace

Value readBinary(const QByteArray& bytes)
{
    return Reader(bytes).read();
}

} // namespace PropertyList
