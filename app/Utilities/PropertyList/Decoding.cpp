/*
 * Reads typed fields out of a parsed Value tree and reports each failure as a DecodingError that
 * carries the place in the document. The typed accessors fetch the entry through value(), which
 * throws for a missing key, then ask the Value to convert itself and throw a type mismatch when it
 * yields nothing. The IfPresent forms test for the key first and then call the required form, so
 * both apply the same type rules. Paths grow by one step for each key or index as readers are
 * nested.
 */
#include "Utilities/PropertyList/Decoding.h"

#include <limits>

namespace PropertyList {

namespace {

QString messageFor(DecodingError::Kind kind, const QString& path, const QString& description)
{
    const QString where = path.isEmpty() ? QStringLiteral("the top level") : QStringLiteral("\"%1\"").arg(path);
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
        // The two-argument arg() fills both places in one pass, so a "%2" inside a key of the
        // document is not itself replaced.
        return QStringLiteral("The data is missing a value at %1: %2").arg(where, description);
    case DecodingError::Kind::typeMismatch:
        return QStringLiteral("The data has a value of the wrong type at %1: %2").arg(where, description);
    case DecodingError::Kind::dataCorrupted:
        break;
    }
    return QStringLiteral("The data is damaged at %1: %2").arg(where, description);
}

} // namespace

DecodingError::DecodingError(Kind kind, const QString& codingPath, const QString& description)
    : Core::Error(messageFor(kind, codingPath, description))
    , m_kind(kind)
    , m_codingPath(codingPath)
    , m_description(description)
{
}

QString childPath(const QString& path, QStringView key)
{
    // The root has an empty path and gets no leading dot: "" and "inputs" give "inputs", while
    // "inputs[0]" and "origin" give "inputs[0].origin".
    if (path.isEmpty())
        return key.toString();
    return path + u'.' + key;
}

QString childPath(const QString& path, qsizetype index)
{
    return path + u'[' + QString::number(index) + u']';
}

void throwTypeMismatch(const QString& path, const QString& expected, const Value& value)
{
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
        QStringLiteral("expected %1 but found %2").arg(expected, describe(value.type())));
}

KeyedReader::KeyedReader(const Value& value, QString codingPath)
    : m_value(value)
    , m_path(std::move(codingPath))
{
    // codingPath has been moved from by now, so the error must take its path from m_path.
    if (!value.isDictionary())
        throwTypeMismatch(m_path, describe(Value::Type::dictionary), value);
}

const Value& KeyedReader::value(QStringView key) const
{
    // The reference returned points into the document being read, not into this reader.
    if (const Value* found = m_value.find(key))
        return *found;
    throw DecodingError(DecodingError::Kind::keyNotFound, pathOf(key),
        QStringLiteral("no value for the key \"%1\"").arg(key.toString()));
}

QString KeyedReader::string(QStringView key) const
{
    const Value& found = value(key);
    if (const QString* text = found.toString())
        return *text;
    // throwTypeMismatch is declared noreturn, which is why this and the other accessors can end
    // without a return value.
    throwTypeMismatch(pathOf(key), describe(Value::Type::string), found);
}

std::optional<QString> KeyedReader::stringIfPresent(QStringView key) const
{
    if (!contains(key))
        return std::nullopt;
    return string(key);
}

bool KeyedReader::boolean(QStringView key) const
{
    const Value& found = value(key);
    if (const auto flag = found.toBool())
        return *flag;
    throwTypeMismatch(pathOf(key), describe(Value::Type::boolean), found);
}

std::optional<bool> KeyedReader::booleanIfPresent(QStringView key) const
{
    if (!contains(key))
        return std::nullopt;
    return boolean(key);
}

// Accepts only a stored integer: a real 3.0 is a type mismatch here, whereas real() also takes an
// integer 3.
std::int64_t KeyedReader::integer(QStringView key) const
{
    const Value& found = value(key);
    if (const auto number = found.toInteger())
        return *number;
    throwTypeMismatch(pathOf(key), describe(Value::Type::integer), found);
}

std::uint32_t KeyedReader::unsigned32(QStringView key) const
{
    const std::int64_t number = integer(key);
    // The limit is widened to 64 bits so that both comparisons are signed. 4294967295 passes;
    // 4294967296 and -1 are of the right type but unacceptable, hence dataCorrupted and not
    // typeMismatch.
    if (number < 0 || number > std::int64_t(std::numeric_limits<std::uint32_t>::max())) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, pathOf(key),
            QStringLiteral("the number %1 does not fit an unsigned 32-bit integer").arg(number));
    }
    return static_cast<std::uint32_t>(number);
}

double KeyedReader::real(QStringView key) const
{
    const Value& found = value(key);
    if (const auto number = found.toReal())
        return *number;
    throwTypeMismatch(pathOf(key), describe(Value::Type::real), found);
}

std::optional<double> KeyedReader::realIfPresent(QStringView key) const
{
    if (!contains(key))
        return std::nullopt;
    return real(key);
}

QDateTime KeyedReader::date(QStringView key) const
{
    const Value& found = value(key);
    if (const auto when = found.toDate())
        return *when;
    throwTypeMismatch(pathOf(key), describe(Value::Type::date), found);
}

std::optional<QDateTime> KeyedReader::dateIfPresent(QStringView key) const
{
    if (!contains(key))
        return std::nullopt;
    return date(key);
}

QUrl KeyedReader::url(QStringView key) const
{
    return decodeUrl(value(key), pathOf(key));
}

std::optional<QUrl> KeyedReader::urlIfPresent(QStringView key) const
{
    if (!contains(key))
        return std::nullopt;
    return url(key);
}

KeyedReader KeyedReader::nested(QStringView key) const
{
    // The nested reader refers to the entry inside the document, so it may outlive this reader but
    // not the document. Its path starts at the entry, and its constructor throws if the entry is
    // no dictionary.
    return KeyedReader(value(key), pathOf(key));
}

const Value::Array& KeyedReader::array(QStringView key) const
{
    const Value& found = value(key);
    if (const auto* values = found.toArray())
        return *values;
    throwTypeMismatch(pathOf(key), describe(Value::Type::array), found);
}

Value encodeUrl(const QUrl& url)
{
    // The fully encoded form percent-escapes characters such as spaces, which suits the strict
    // parsing in decodeUrl.
    return Value::dictionary({{QStringLiteral("relative"), Value::string(url.toString(QUrl::FullyEncoded))}});
}

QUrl decodeUrl(const Value& value, const QString& codingPath)
{
    const KeyedReader reader(value, codingPath);
    const QString relative = reader.string(u"relative");
    QUrl url(relative, QUrl::StrictMode);
    // The base has the same coded form and may have a base of its own, hence the recursion; a
    // failure inside it is reported under ".base". A base path of "/a/" with the relative text "b"
    // resolves to "/a/b".
    if (const Value* base = reader.valueIfPresent(u"base"))
        url = decodeUrl(*base, reader.pathOf(u"base")).resolved(url);
    // Checked only after resolving, so the test applies to the final address and not to the
    // relative part alone.
    if (!url.isValid() || url.isEmpty()) {
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, codingPath, QStringLiteral("\"%1\" is no valid address").arg(relative));
    }
    return url;
}

QUrl UrlDecoder::decode(const Value& value, const QString& codingPath)
{
    // Only a lone "relative" text is one address whatever the record around
    // it; anything else is decoded in full.
    const Value::Dictionary* entries = value.toDictionary();
    const Value* text = entries && entries->size() == 1 ? value.find(u"relative") : nullptr;
    // Null at any of these steps (no dictionary, a second entry, another key, a value that is no
    // text) leads to decodeUrl, which also raises the proper error.
    const QString* relative = text ? text->toString() : nullptr;
    if (!relative)
        return decodeUrl(value, codingPath);
    if (const auto known = m_parsed.constFind(*relative); known != m_parsed.cend())
        return *known;
    // A refused text throws before the insert, so it is never remembered and fails again at its
    // next use, with that entry's own path.
    const QUrl url = decodeUrl(value, codingPath);
    m_parsed.insert(*relative, url);
    return url;
}

} // namespace PropertyList
