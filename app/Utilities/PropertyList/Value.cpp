/*
 * Holds one property-list value in a variant and moves data in and out by type. The factories
 * choose the alternative, type() reads it back, and the to... methods answer only when the stored
 * alternative fits. Dictionaries are plain vectors of entries, so find and insert scan them from
 * the front and the order of entries is kept.
 */
#include "Utilities/PropertyList/Value.h"

namespace PropertyList {

Value::Value(Storage storage)
    : m_storage(std::move(storage))
{
}

Value Value::boolean(bool value)
{
    // Naming the alternative outright, here and in the other factories, keeps an implicit
    // conversion from choosing a different one.
    return Value(Storage(std::in_place_type<bool>, value));
}

Value Value::integer(std::int64_t value)
{
    return Value(Storage(std::in_place_type<std::int64_t>, value));
}

Value Value::real(double value)
{
    return Value(Storage(std::in_place_type<double>, value));
}

Value Value::string(QString value)
{
    return Value(Storage(std::in_place_type<QString>, std::move(value)));
}

Value Value::date(const QDateTime& value)
{
    // Converted to UTC, so one instant given in two time zones is stored alike.
    return Value(Storage(std::in_place_type<QDateTime>, value.toUTC()));
}

Value Value::data(QByteArray value)
{
    return Value(Storage(std::in_place_type<QByteArray>, std::move(value)));
}

Value Value::array()
{
    return array(Array());
}

Value Value::array(Array values)
{
    return Value(Storage(std::in_place_type<Array>, std::move(values)));
}

Value Value::dictionary()
{
    return dictionary(Dictionary());
}

// Takes the entries as they are, without looking for repeated keys; find and insert then act on
// the first entry with the key.
Value Value::dictionary(Dictionary entries)
{
    return Value(Storage(std::in_place_type<Dictionary>, std::move(entries)));
}

Value::Type Value::type() const
{
    // Relies on Type and Storage listing their members in the same order: index 0 is bool and
    // boolean, index 7 is Dictionary and dictionary. Changing one list without the other makes
    // every later type wrong.
    return static_cast<Type>(m_storage.index());
}

std::optional<bool> Value::toBool() const
{
    if (const auto* value = std::get_if<bool>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<std::int64_t> Value::toInteger() const
{
    if (const auto* value = std::get_if<std::int64_t>(&m_storage))
        return *value;
    return std::nullopt;
}

std::optional<double> Value::toReal() const
{
    if (const auto* value = std::get_if<double>(&m_storage))
        return *value;
    // Large integers may be rounded, since a double holds 53 significant bits: 9007199254740993
    // reads as 9007199254740992.
    if (const auto* value = std::get_if<std::int64_t>(&m_storage))
        return static_cast<double>(*value);
    return std::nullopt;
}

const QString* Value::toString() const
{
    // Points into this value's storage, as the other pointer-returning accessors do, so it must
    // not be used after the value is destroyed or given other content.
    return std::get_if<QString>(&m_storage);
}

std::optional<QDateTime> Value::toDate() const
{
    if (const auto* value = std::get_if<QDateTime>(&m_storage))
        return *value;
    return std::nullopt;
}

const QByteArray* Value::toData() const
{
    return std::get_if<QByteArray>(&m_storage);
}

const Value::Array* Value::toArray() const
{
    return std::get_if<Array>(&m_storage);
}

const Value::Dictionary* Value::toDictionary() const
{
    return std::get_if<Dictionary>(&m_storage);
}

const Value* Value::find(QStringView key) const
{
    const auto* entries = toDictionary();
    if (!entries)
        return nullptr;
    for (const Entry& entry : *entries) {
        if (entry.key == key)
            return &entry.value;
    }
    return nullptr;
}

void Value::insert(const QString& key, Value value)
{
    auto* entries = std::get_if<Dictionary>(&m_storage);
    if (!entries)
        return;
    for (Entry& entry : *entries) {
        if (entry.key == key) {
            entry.value = std::move(value);
            return;
        }
    }
    // Appending may move the entries in memory, so pointers obtained earlier from find must not be
    // used afterwards.
    entries->push_back(Entry{key, std::move(value)});
}

bool operator==(const Value& a, const Value& b)
{
    // Equal only when both hold the same alternative: integer 1 differs from real 1.0.
    // Dictionaries compare entry by entry, so the same keys in another order are unequal.
    return a.m_storage == b.m_storage;
}

QString describe(Value::Type type)
{
    switch (type) {
    case Value::Type::boolean:
        return QStringLiteral("a boolean");
    case Value::Type::integer:
        return QStringLiteral("an integer");
    case Value::Type::real:
        return QStringLiteral("a real number");
    case Value::Type::string:
        return QStringLiteral("a text");
    case Value::Type::date:
        return QStringLiteral("a date");
    case Value::Type::data:
        return QStringLiteral("data");
    case Value::Type::array:
        return QStringLiteral("an array");
    case Value::Type::dictionary:
        return QStringLiteral("a dictionary");
    }
    return QStringLiteral("an unknown value");
}

} // namespace PropertyList
