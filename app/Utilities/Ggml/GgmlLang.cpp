/*
 * Converts a whisper language between its case, raw value, code and coded text by wrapping the
 * stored case in a temporary Sonari::VoiceLanguage, so no second table has to be kept in step.
 */
#include "Utilities/Ggml/GgmlLang.h"

#include "Utilities/PropertyList/Decoding.h"

using Sonari::VoiceLanguage;

std::optional<GgmlLang> GgmlLang::fromRawValue(QStringView rawValue)
{
    if (const auto language = VoiceLanguage::fromRawValue(rawValue))
        return GgmlLang(language->value());
    return std::nullopt;
}

const QList<GgmlLang>& GgmlLang::allCases()
{
    static const QList<GgmlLang> cases = [] {
        // Filled once, on the first call, in the order of VoiceLanguage::allCases(); later calls
        // return the same list.
        QList<GgmlLang> list;
        for (const VoiceLanguage language : VoiceLanguage::allCases())
            list.append(GgmlLang(language.value()));
        return list;
    }();
    return cases;
}

QString GgmlLang::rawValue() const
{
    return VoiceLanguage(m_case).rawValue();
}

QString GgmlLang::code() const
{
    return VoiceLanguage(m_case).code();
}

PropertyList::Value GgmlLang::encode() const
{
    return PropertyList::Value::string(rawValue());
}

GgmlLang GgmlLang::decode(const PropertyList::Value& value, const QString& codingPath)
{
    const QString* text = value.toString();
    // A null pointer here means the value is not text, so the type is settled before the pointer
    // is read.
    if (!text)
        PropertyList::throwTypeMismatch(codingPath, PropertyList::describe(PropertyList::Value::Type::string), value);
    if (const auto language = fromRawValue(*text))
        return *language;
    throw PropertyList::DecodingError(PropertyList::DecodingError::Kind::dataCorrupted, codingPath,
        QStringLiteral("\"%1\" names no whisper language").arg(*text));
}
