#include "Engines/JsonWriter.h"

#include "Karvex/Error.h"

#include <QLocale>

#include <cmath>

namespace Karvex {

namespace {

[[noreturn]] void cannotEncode()
{
    throw Error(Error::Case::encoding, QStringLiteral("Could not encode request body"));
}

QByteArray quoted(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            cannotEncode();
    }
    const QByteArray utf8 = text.toUtf8();
    QByteArray json;
    json.reserve(utf8.size() + 2);
    json.append('"');
    for (const char c : utf8) {
        switch (c) {
        case '"':
            json.append("\\\"");
            break;
        case '\\':
            json.append("\\\\");
            break;
        case '\b':
            json.append("\\b");
            break;
        case '\f':
            json.append("\\f");
            break;
        case '\n':
            json.append("\\n");
            break;
        case '\r':
            json.append("\\r");
            break;
        case '\t':
            json.append("\\t");
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                json.append(QByteArray("\\u00") + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0'));
            else
                json.append(c);
        }
    }
    json.append('"');
    return json;
}

} // namespace

JsonWriter& JsonWriter::addRaw(QStringView key, const QByteArray& json)
{
    if (!m_members.isEmpty())
        m_members.append(',');
    m_members.append(quoted(key));
    m_members.append(':');
    m_members.append(json);
    return *this;
}

JsonWriter& JsonWriter::addString(QStringView key, QStringView value)
{
    return addRaw(key, quoted(value));
}

JsonWriter& JsonWriter::addInteger(QStringView key, qint64 value)
{
    return addRaw(key, QByteArray::number(value));
}

JsonWriter& JsonWriter::addNumber(QStringView key, double value)
{
    if (!std::isfinite(value))
        cannotEncode();
    return addRaw(key, QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1());
}

JsonWriter& JsonWriter::addBool(QStringView key, bool value)
{
    return addRaw(key, value ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
}

JsonWriter& JsonWriter::addObject(QStringView key, const JsonWriter& value)
{
    return addRaw(key, value.toJson());
}

JsonWriter& JsonWriter::addArray(QStringView key, const QList<JsonWriter>& values)
{
    QByteArray json("[");
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            json.append(',');
        json.append(values[i].toJson());
    }
    json.append(']');
    return addRaw(key, json);
}

QByteArray JsonWriter::toJson() const
{
    return '{' + m_members + '}';
}

} // namespace Karvex
