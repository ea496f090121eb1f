#pragma once

#include "Utilities/PropertyList/Value.h"

#include "Core/Error.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <cstdint>
#include <optional>

// Reading typed records out of property-list values, with the failures a
// record reader reports: a required key that is missing, a value of the wrong
// type, or a value that is of the right type but not acceptable. Every
// failure names where in the document it happened ("inputs[0].origin").
namespace PropertyList {

class DecodingError : public Core::Error {
public:
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };

    DecodingError(Kind kind, const QString& codingPath, const QString& description);

    Kind kind() const { return m_kind; }
    const QString& codingPath() const { return m_codingPath; }
    const QString& description() const { return m_description; }

private:
    Kind m_kind;
    QString m_codingPath;
    QString m_description;
};

// "inputs" + "origin" gives "inputs.origin"; "inputs" + 0 gives "inputs[0]".
QString childPath(const QString& path, QStringView key);
QString childPath(const QString& path, qsizetype index);

// Throws the type mismatch of `value` not being `expected` at `path`.
[[noreturn]] void throwTypeMismatch(const QString& path, const QString& expected, const Value& value);

// A dictionary being read. Made over a value that must be a dictionary; the
// value must outlive the reader.
//
// The plain accessors require the key; the "IfPresent" ones answer nothing
// for a missing key but still fail for a value of the wrong type.
class KeyedReader {
public:
    KeyedReader(const Value& value, QString codingPath = {});

    const QString& codingPath() const { return m_path; }
    QString pathOf(QStringView key) const { return childPath(m_path, key); }

    bool contains(QStringView key) const { return m_value.find(key) != nullptr; }
    const Value& value(QStringView key) const;
    const Value* valueIfPresent(QStringView key) const { return m_value.find(key); }

    QString string(QStringView key) const;
    std::optional<QString> stringIfPresent(QStringView key) const;
    bool boolean(QStringView key) const;
    std::optional<bool> booleanIfPresent(QStringView key) const;
    std::int64_t integer(QStringView key) const;
    std::uint32_t unsigned32(QStringView key) const;
    double real(QStringView key) const;
    std::optional<double> realIfPresent(QStringView key) const;
    QDateTime date(QStringView key) const;
    std::optional<QDateTime> dateIfPresent(QStringView key) const;
    QUrl url(QStringView key) const;
    std::optional<QUrl> urlIfPresent(QStringView key) const;
    KeyedReader nested(QStringView key) const;
    const Value::Array& array(QStringView key) const;

private:
    const Value& m_value;
    QString m_path;
};

// Addresses in the platform's standard coded form: a dictionary whose text
// "relative" holds the address, with the address it is relative to under
// "base" only when it has one. We write absolute addresses, so no "base".
Value encodeUrl(const QUrl& url);
QUrl decodeUrl(const Value& value, const QString& codingPath);

// Decodes addresses as decodeUrl does, parsing each distinct address text
// once: a record whose hundreds of entries name the same few addresses gets
// them parsed a few times, and its entries share one address each.
class UrlDecoder {
public:
    QUrl decode(const Value& value, const QString& codingPath);

private:
    QHash<QString, QUrl> m_parsed;
};

} // namespace PropertyList
