#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace Karvex {

// A JSON object written compactly with its members in the order they were
// added, as the providers document their request bodies (Qt's own objects
// sort their keys). Strings are written as UTF-8 with only what JSON demands
// escaped, so "/" stays plain. Text that is not valid Unicode (a lone
// surrogate) cannot be sent: adding it throws Karvex::Error (`encoding`,
// "Could not encode request body").
class JsonWriter {
public:
    JsonWriter& addString(QStringView key, QStringView value);
    JsonWriter& addInteger(QStringView key, qint64 value);
    // Throws like invalid text for a value JSON cannot hold (NaN, infinity).
    JsonWriter& addNumber(QStringView key, double value);
    JsonWriter& addBool(QStringView key, bool value);
    JsonWriter& addObject(QStringView key, const JsonWriter& value);
    JsonWriter& addArray(QStringView key, const QList<JsonWriter>& values);

    QByteArray toJson() const;

private:
    JsonWriter& addRaw(QStringView key, const QByteArray& json);

    QByteArray m_members;
};

} // namespace Karvex
