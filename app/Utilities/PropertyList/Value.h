#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace PropertyList {

// One value of a property list: a boolean, an integer, a real, a text, a
// date, data, an array or a dictionary. Dictionaries keep their keys in the
// order they were inserted, so a document is written the way it was built.
//
// Integers are kept as signed 64-bit numbers (the format's unsigned 64-bit
// values above that range read as their two's-complement bit pattern); dates
// to the millisecond, in UTC.
class Value {
public:
    enum class Type { boolean, integer, real, string, date, data, array, dictionary };

    struct Entry;
    using Array = std::vector<Value>;
    using Dictionary = std::vector<Entry>;

    static Value boolean(bool value);
    static Value integer(std::int64_t value);
    static Value real(double value);
    static Value string(QString value);
    static Value date(const QDateTime& value);
    static Value data(QByteArray value);
    // Overloads rather than default arguments: a default of an incomplete
    // element type does not compile with every compiler.
    static Value array();
    static Value array(Array values);
    static Value dictionary();
    static Value dictionary(Dictionary entries);

    Type type() const;
    bool isDictionary() const { return type() == Type::dictionary; }

    // The value when it has that type; nothing (or null) otherwise. A real
    // also reads an integer, as property-list readers do for numbers.
    std::optional<bool> toBool() const;
    std::optional<std::int64_t> toInteger() const;
    std::optional<double> toReal() const;
    const QString* toString() const;
    std::optional<QDateTime> toDate() const;
    const QByteArray* toData() const;
    const Array* toArray() const;
    const Dictionary* toDictionary() const;

    // Dictionary access. `find` answers null for a missing key or a value that
    // is no dictionary; `insert` replaces the value of an existing key in its
    // place, or appends the entry, and does nothing to a value that is no
    // dictionary.
    const Value* find(QStringView key) const;
    void insert(const QString& key, Value value);

    friend bool operator==(const Value& a, const Value& b);

private:
    using Storage = std::variant<bool, std::int64_t, double, QString, QDateTime, QByteArray, Array, Dictionary>;

    explicit Value(Storage storage);

    Storage m_storage;
};

struct Value::Entry {
    QString key;
    Value value;

    friend bool operator==(const Entry& a, const Entry& b) { return a.key == b.key && a.value == b.value; }
};

// A readable name of a type, for error messages ("a dictionary").
QString describe(Value::Type type);

} // namespace PropertyList
