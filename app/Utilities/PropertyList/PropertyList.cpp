#include "Utilities/PropertyList/PropertyList.h"

#include "Utilities/PropertyList/BinaryReader.h"
#include "Utilities/PropertyList/BinaryWriter.h"
#include "Utilities/PropertyList/Dates.h"

#include <plist/plist.h>

#include <QByteArrayView>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace PropertyList {

namespace {


struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};

// Whether the tag at the start of `tag` (just after its "<") is named `name`.
bool isTag(QByteArrayView tag, QByteArrayView name)
{
    if (!tag.startsWith(name))
        return false;
    return tag.size() == name.size() || QByteArrayView(" \t\r\n<>/").contains(tag.at(name.size()));
}

// libplist frees its trees recursively, so a document nested deep enough
// overflows the stack on its way out. Nesting comes only from the container
// tags, so counting them finds such a document before libplist sees it. What
// libplist passes over (comments, character data, processing instructions,
// the document type) is passed over here too; anything else that looks like
// a container counts as one, so the count is never below libplist's.
void checkXmlNesting(const QByteArray& bytes)
{
    const QByteArrayView text(bytes);
    int depth = 0;
    qsizetype at = text.indexOf('<');
    while (at >= 0) {
        const QByteArrayView tag = text.sliced(at + 1);
        if (tag.startsWith("!--")) {
            at = text.indexOf("-->", at);
        } else if (tag.startsWith("![CDATA[")) {
            at = text.indexOf("]]>", at);
        } else if (tag.startsWith("?")) {
            at = text.indexOf("?>", at);
        } else if (tag.startsWith("!")) {
            const qsizetype close = text.indexOf('>', at);
            const qsizetype subset = text.indexOf('[', at);
            at = subset >= 0 && (close < 0 || subset < close) ? text.indexOf("]>", subset) : close;
        } else if (isTag(tag, "/array") || isTag(tag, "/dict")) {
            depth = std::max(0, depth - 1);
        } else if (isTag(tag, "array") || isTag(tag, "dict")) {
            const qsizetype close = text.indexOf('>', at);
            if (close < 0)
                return; // unterminated: libplist refuses it
            if (text.at(close - 1) != '/' && ++depth > maxNestingDepth)
                throw FormatError(QStringLiteral("nested too deeply"));
        }
        if (at < 0)
            return;
        at = text.indexOf('<', at + 1);
    }
}

// XML lists go through libplist; its tree becomes a Value.
Value fromNode(plist_t node, int depth)
{
    if (depth > maxNestingDepth)
        throw FormatError(QStringLiteral("nested too deeply"));
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return Value::boolean(value != 0);
    }
    case PLIST_UINT:
    case PLIST_UID: {
        std::uint64_t value = 0;
        if (plist_get_node_type(node) == PLIST_UID)
            plist_get_uid_val(node, &value);
        else
            plist_get_uint_val(node, &value);
        return Value::integer(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return Value::real(value);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        if (!text)
            return Value::string(QString());
        return Value::string(QString::fromUtf8(text, qsizetype(length)));
    }
    case PLIST_DATE: {
        // XML dates carry whole seconds, which libplist reads correctly.
        std::int32_t seconds = 0;
        std::int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        const std::int64_t msecs = std::int64_t(seconds) * 1000 + (seconds < 0 ? -1 : 1) * (micros / 1000);
        return Value::date(QDateTime::fromMSecsSinceEpoch(referenceDateMsecs + msecs, Qt::UTC));
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        const std::unique_ptr<char, FreeDeleter> owned(bytes);
        return Value::data(QByteArray(bytes, qsizetype(length)));
    }
    case PLIST_ARRAY: {
        Value::Array values;
        const std::uint32_t count = plist_array_get_size(node);
        values.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            values.push_back(fromNode(plist_array_get_item(node, i), depth + 1));
        return Value::array(std::move(values));
    }
    case PLIST_DICT: {
        Value::Dictionary entries;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const std::unique_ptr<void, FreeDeleter> ownedIterator(iterator);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &key, &item);
            const std::unique_ptr<char, FreeDeleter> ownedKey(key);
            if (!item)
                break;
            entries.push_back(Value::Entry{QString::fromUtf8(key ? key : ""), fromNode(item, depth + 1)});
        }
        return Value::dictionary(std::move(entries));
    }
    default:
        throw FormatError(QStringLiteral("unsupported value"));
    }
}

} // namespace

Value parse(const QByteArray& bytes)
{
    if (bytes.startsWith("bplist"))
        return readBinary(bytes);
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<std::uint32_t>::max())
        throw FormatError(QStringLiteral("no property list"));
    checkXmlNesting(bytes);
    plist_t root = nullptr;
    plist_from_xml(bytes.constData(), std::uint32_t(bytes.size()), &root);
    if (!root)
        throw FormatError(QStringLiteral("no property list"));
    const Node owned(root);
    return fromNode(root, 0);
}

QByteArray toBinary(const Value& value)
{
    return writeBinary(value);
}

} // namespace PropertyList
