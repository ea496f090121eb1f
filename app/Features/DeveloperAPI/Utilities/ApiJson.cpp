/*
 * Writes JSON text in one fixed layout, with sorted keys, two-space indentation and " : " between
 * key and value, and formats the dates and UUIDs that go into it. encode is the guarded entry: it
 * checks the whole document and falls back to a fixed body, while write does no check. Both end in
 * writeValue, which calls itself for nested arrays and objects and appends to a single buffer.
 */
#include "Features/DeveloperAPI/Utilities/ApiJson.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

// The writer is the handlers' own: its failures log under their category.
Q_LOGGING_CATEGORY(lcApiJson, "DeveloperAPI.Handlers")

namespace DeveloperAPI::ApiJson {

namespace {

void appendHex4(QByteArray& out, char16_t unit)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += digits[(unit >> shift) & 0xF];
}

void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    QString cleaned;
    cleaned.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid surrogate pair is copied whole and the index skips its second half; a surrogate
        // without its partner becomes U+FFFD, so the UTF-8 conversion gets well-formed text.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            cleaned += c;
            cleaned += text.at(++i);
        } else if (c.isSurrogate()) {
            cleaned += QChar(QChar::ReplacementCharacter);
        } else {
            cleaned += c;
        }
    }
    const QByteArray utf8 = cleaned.toUtf8();
    // Escaping byte by byte works because each byte of a multi-byte UTF-8 character is 0x80 or
    // above: none matches a case, and they pass through unchanged.
    for (const char byte : utf8) {
        const auto u = static_cast<unsigned char>(byte);
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7F)
                appendHex4(out, u);
            else
                out += byte;
        }
    }
    out += '"';
}

void writeNumber(QByteArray& out, const QJsonValue& value)
{
    const QVariant variant = value.toVariant();
    // Integers held as 64-bit values are written from that form, as a double would round large
    // ones past 2^53.
    if (variant.typeId() == QMetaType::LongLong) {
        out += QByteArray::number(variant.toLongLong());
        return;
    }
    const double number = value.toDouble();
    // Whole numbers below 2^53 in size are written without fraction or exponent. Others get 17
    // significant digits, enough to read back the same double: 0.1 becomes 0.10000000000000001.
    if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
        out += QByteArray::number(static_cast<qint64>(number));
    else
        out += QByteArray::number(number, 'g', 17);
}

void indent(QByteArray& out, int depth)
{
    out += '\n';
    out += QByteArray(depth * 2, ' ');
}

void writeValue(QByteArray& out, const QJsonValue& value, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        writeNumber(out, value);
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        // Empty arrays, like empty objects below, stay on one line; the general path would put a
        // line break between the brackets.
        if (array.isEmpty()) {
            out += "[]";
            break;
        }
        out += '[';
        for (qsizetype i = 0; i < array.size(); ++i) {
            indent(out, depth + 1);
            writeValue(out, array.at(i), depth + 1);
            if (i + 1 < array.size())
                out += ',';
        }
        indent(out, depth);
        out += ']';
        break;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (object.isEmpty()) {
            out += "{}";
            break;
        }
        // QJsonObject orders its keys as UTF-16; clients expect the byte order of the UTF-8 text.
        std::vector<std::pair<QByteArray, QString>> keys;
        keys.reserve(object.size());
        for (auto it = object.begin(); it != object.end(); ++it)
            keys.emplace_back(it.key().toUtf8(), it.key());
        // The orders differ beyond the basic plane: U+FF5E starts with byte EF and U+1F600 with
        // F0, so the former comes first here, although in UTF-16 0xFF5E is greater than 0xD83D.
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out += '{';
        for (std::size_t i = 0; i < keys.size(); ++i) {
            indent(out, depth + 1);
            writeString(out, keys[i].second);
            out += " : ";
            // The value is looked up by the original QString kept beside the bytes, so the lookup
            // does not depend on converting the key back.
            writeValue(out, object.value(keys[i].second), depth + 1);
            if (i + 1 < keys.size())
                out += ',';
        }
        indent(out, depth);
        out += '}';
        break;
    }
    }
}

// Searches nested arrays and objects to any depth, since JSON has no form for NaN or infinity and
// one such number spoils the document. Strings, booleans and null pass.
bool finiteThroughout(const QJsonValue& value)
{
    if (value.isDouble())
        return std::isfinite(value.toDouble());
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::all_of(array.begin(), array.end(), [](const QJsonValue& v) { return finiteThroughout(v); });
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return std::all_of(object.begin(), object.end(), [](const QJsonValue& v) { return finiteThroughout(v); });
    }
    return true;
}

} // namespace

QByteArray write(const QJsonValue& value)
{
    QByteArray out;
    writeValue(out, value, 0);
    return out;
}

// The top level must be an object or an array; a bare string or number is refused even though
// writeValue could write it.
bool isWritable(const QJsonValue& value)
{
    return (value.isObject() || value.isArray()) && finiteThroughout(value);
}

QByteArray encode(const QJsonValue& document)
{
    // A refused document is logged and replaced by the fallback body, so the caller still gets
    // bytes to send.
    if (!isWritable(document)) {
        qCCritical(lcApiJson, "JSON encoding failed: object is not valid JSON");
        return QByteArray(fallbackBody);
    }
    return write(document);
}

QJsonValue errorDocument(const QString& message)
{
    return QJsonObject{{QStringLiteral("error"), message}};
}

QString date(const QDateTime& value)
{
    // The conversion to UTC must precede the literal Z. Fractions of a second are dropped:
    // 14:05:09.870 at UTC+2 becomes 12:05:09Z.
    return value.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) + u'Z';
}

QString uuid(const QUuid& value)
{
    // Qt writes the hex digits in lower case, hence the conversion to upper case.
    return value.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace DeveloperAPI::ApiJson
