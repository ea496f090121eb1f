#pragma once

#include "Utilities/PropertyList/Value.h"

#include <QList>
#include <QString>

#include <cstdint>

// A whisper GGML model variant in the older form of job records: coded as a
// dictionary with exactly one key, the case name, over an empty dictionary.
// `id` is the identifier under which the model catalogue lists the model.
class GgmlVariants {
public:
    enum Case : std::uint8_t {
        tiny,
        base,
        small,
        medium,
        medium_distilled,
        largeV2,
        largeV3,
        largeV3_turbo,
        largeV3_q8_turbo,
        largeV3_distilled,
        largeV35_distilled,
    };

    constexpr GgmlVariants(Case value)
        : m_case(value)
    {
    }

    static const QList<GgmlVariants>& allCases();

    constexpr Case value() const { return m_case; }
    // The case name, as the coded form spells it ("largeV3_q8_turbo").
    QString codingKey() const;
    // The model identifier ("large-v3-turbo-q8-ggml").
    QString id() const;

    PropertyList::Value encode() const;
    // Keys that name no variant are ignored. Throws PropertyList::DecodingError:
    // a type mismatch for a value that is no dictionary, for a value under the
    // key that is no dictionary, and ("Invalid number of keys found, expected
    // one.") when not exactly one key names a variant.
    static GgmlVariants decode(const PropertyList::Value& value, const QString& codingPath = {});

    friend constexpr bool operator==(GgmlVariants a, GgmlVariants b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};
