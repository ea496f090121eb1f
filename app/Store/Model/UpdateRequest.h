#pragma once

#include "Store/Model/SegmentUpdateOp.h"

#include <QList>

#include <any>
#include <optional>
#include <type_traits>
#include <utility>

namespace Store::Operations {

// A batch of deferred changes as ordered (property, value) pairs. Only the
// first pair of a property counts, and only when its value has the type
// asked for: a later pair never stands in for a first one of the wrong type.
template <typename Key> class UpdateRequest {
public:
    explicit UpdateRequest(const QList<UpdateOp<Key>>& updates)
    {
        m_pairs.reserve(updates.size());
        for (const UpdateOp<Key>& update : updates)
            m_pairs.append({update.target, update.value});
    }

    // The value of the first pair of `key` as a `T`, or nothing when there is
    // no such pair or its value is of another type. A plain value counts for
    // its optional form (a QUuid for std::optional<QUuid>), as an optional
    // property accepts it.
    template <typename T> std::optional<T> get(Key key) const
    {
        for (const auto& [pairKey, value] : m_pairs) {
            if (pairKey != key)
                continue;
            if (const T* exact = std::any_cast<T>(&value))
                return *exact;
            if constexpr (IsOptional<T>::value) {
                if (const auto* plain = std::any_cast<typename T::value_type>(&value))
                    return T(*plain);
            }
            return std::nullopt;
        }
        return std::nullopt;
    }

private:
    template <typename T> struct IsOptional : std::false_type {
    };
    template <typename T> struct IsOptional<std::optional<T>> : std::true_type {
    };

    QList<std::pair<Key, std::any>> m_pairs;
};

using SegmentUpdateRequest = UpdateRequest<SegmentProperty>;

} // namespace Store::Operations
