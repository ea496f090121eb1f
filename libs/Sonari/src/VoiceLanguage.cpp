#include "Sonari/VoiceLanguage.h"

#include <array>

namespace Sonari {

namespace {

struct Row {
    const char16_t* rawValue;
    const char16_t* code;
    // Two letters of a country, or a single symbol for the rows without one.
    const char* country;
};

constexpr const char* kGlobe = "globe";
constexpr const char* kBlackFlag = "black";

// In the order of VoiceLanguage::Case.
constexpr std::array<Row, VoiceLanguage::count> kRows{{
    {u"Auto", u"auto", kGlobe},
    {u"Afrikaans", u"af", "ZA"},
    {u"Albanian", u"sq", "AL"},
    {u"Amharic", u"am", "ET"},
    {u"Arabic", u"ar", "SA"},
    {u"Armenian", u"hy", "AM"},
    {u"Assamese", u"as", "IN"},
    {u"Azerbaijani", u"az", "AZ"},
    {u"Bashkir", u"ba", "RU"},
    {u"Basque", u"eu", "ES"},
    {u"Belarusian", u"be", "BY"},
    {u"Bengali", u"bn", "BD"},
    {u"Bosnian", u"bs", "BA"},
    {u"Breton", u"br", kBlackFlag},
    {u"Bulgarian", u"bg", "BG"},
    {u"Catalan", u"ca", "ES"},
    {u"Chinese", u"zh", "CN"},
    {u"Croatian", u"hr", "HR"},
    {u"Czech", u"cs", "CZ"},
    {u"Danish", u"da", "DK"},
    {u"Dutch", u"nl", "NL"},
    {u"English", u"en", "GB"},
    {u"Estonian", u"et", "EE"},
    {u"Faroese", u"fo", "FO"},
    {u"Finnish", u"fi", "FI"},
    {u"French", u"fr", "FR"},
    {u"Galician", u"gl", "ES"},
    {u"Georgian", u"ka", "GE"},
    {u"German", u"de", "DE"},
    {u"Greek", u"el", "GR"},
    {u"Gujarati", u"gu", "IN"},
    {u"Haitian Creole", u"ht", "HT"},
    {u"Hausa", u"ha", "NG"},
    {u"Hawaiian", u"haw", "US"},
    {u"Hebrew", u"iw", "IL"},
    {u"Hindi", u"hi", "IN"},
    {u"Hungarian", u"hu", "HU"},
    {u"Icelandic", u"is", "IS"},
    {u"Indonesian", u"id", "ID"},
    {u"Italian", u"it", "IT"},
    {u"Japanese", u"ja", "JP"},
    {u"Javanese", u"jw", "ID"},
    {u"Kannada", u"kn", "IN"},
    {u"Kazakh", u"kk", "KZ"},
    {u"Khmer", u"km", "KH"},
    {u"Korean", u"ko", "KR"},
    {u"Lao", u"lo", "LA"},
    {u"Latin", u"la", "VA"},
    {u"Latvian", u"lv", "LV"},
    {u"Lingala", u"ln", "CD"},
    {u"Lithuanian", u"lt", "LT"},
    {u"Luxembourgish", u"lb", "LU"},
    {u"Macedonian", u"mk", "MK"},
    {u"Malagasy", u"mg", "MG"},
    {u"Malay", u"ms", "MY"},
    {u"Malayalam", u"ml", "IN"},
    {u"Maltese", u"mt", "MT"},
    {u"Maori", u"mi", "NZ"},
    {u"Marathi", u"mr", "IN"},
    {u"Mongolian", u"mn", "MN"},
    {u"Myanmar", u"my", "MM"},
    {u"Nepali", u"ne", "NP"},
    {u"Norwegian", u"no", "NO"},
    {u"Nynorsk", u"nn", "NO"},
    {u"Occitan", u"oc", "FR"},
    {u"Pashto", u"ps", "AF"},
    {u"Persian", u"fa", "IR"},
    {u"Polish", u"pl", "PL"},
    {u"Portuguese", u"pt", "PT"},
    {u"Punjabi", u"pa", "IN"},
    {u"Romanian", u"ro", "RO"},
    {u"Russian", u"ru", "RU"},
    {u"Sanskrit", u"sa", "IN"},
    {u"Serbian", u"sr", "RS"},
    {u"Shona", u"sn", "ZW"},
    {u"Sindhi", u"sd", "PK"},
    {u"Sinhala", u"si", "LK"},
    {u"Slovak", u"sk", "SK"},
    {u"Slovenian", u"sl", "SI"},
    {u"Somali", u"so", "SO"},
    {u"Spanish", u"es", "ES"},
    {u"Sundanese", u"su", "ID"},
    {u"Swahili", u"sw", "KE"},
    {u"Swedish", u"sv", "SE"},
    {u"Tagalog", u"tl", "PH"},
    {u"Tajik", u"tg", "TJ"},
    {u"Tamil", u"ta", "IN"},
    {u"Tatar", u"tt", "RU"},
    {u"Telugu", u"te", "IN"},
    {u"Thai", u"th", "TH"},
    {u"Tibetan", u"bo", "CN"},
    {u"Turkish", u"tr", "TR"},
    {u"Turkmen", u"tk", "TM"},
    {u"Ukrainian", u"uk", "UA"},
    {u"Urdu", u"ur", "PK"},
    {u"Uzbek", u"uz", "UZ"},
    {u"Vietnamese", u"vi", "VN"},
    {u"Welsh", u"cy", kBlackFlag},
    {u"Yiddish", u"yi", "IL"},
    {u"Yoruba", u"yo", "NG"},
    {u"Various", u"auto", kGlobe},
}};

static_assert(kRows.size() == VoiceLanguage::various + 1, "one row per case");

const Row& rowOf(VoiceLanguage language)
{
    return kRows[static_cast<std::size_t>(language.index())];
}

} // namespace

std::optional<VoiceLanguage> VoiceLanguage::fromRawValue(QStringView rawValue)
{
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (rawValue == QStringView(kRows[i].rawValue))
            return VoiceLanguage(static_cast<Case>(i));
    }
    return std::nullopt;
}

const QList<VoiceLanguage>& VoiceLanguage::allCases()
{
    static const QList<VoiceLanguage> cases = [] {
        QList<VoiceLanguage> list;
        list.reserve(count);
        for (int i = 0; i < count; ++i)
            list.append(VoiceLanguage(static_cast<Case>(i)));
        return list;
    }();
    return cases;
}

QString VoiceLanguage::rawValue() const
{
    return QString::fromUtf16(rowOf(*this).rawValue);
}

QString VoiceLanguage::code() const
{
    return QString::fromUtf16(rowOf(*this).code);
}

QString VoiceLanguage::flag() const
{
    const char* country = rowOf(*this).country;
    if (country == kGlobe) {
        const char32_t globe = 0x1F310;
        return QString::fromUcs4(&globe, 1);
    }
    if (country == kBlackFlag) {
        const char32_t blackFlag = 0x1F3F4;
        return QString::fromUcs4(&blackFlag, 1);
    }
    // Regional indicator symbols: U+1F1E6 stands for A, through U+1F1FF for Z.
    const char32_t symbols[2] = {
        char32_t(0x1F1E6 + (country[0] - 'A')),
        char32_t(0x1F1E6 + (country[1] - 'A')),
    };
    return QString::fromUcs4(symbols, 2);
}

} // namespace Sonari
