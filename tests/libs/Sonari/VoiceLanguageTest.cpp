#include "Sonari/VoiceLanguage.h"

#include <QSet>

#include <gtest/gtest.h>

#include <ostream>

using Sonari::VoiceLanguage;

namespace {

// Two regional-indicator symbols for a two-letter country code.
QString countryFlag(const char* country)
{
    const char32_t symbols[2] = {char32_t(0x1F1E6 + (country[0] - 'A')), char32_t(0x1F1E6 + (country[1] - 'A'))};
    return QString::fromUcs4(symbols, 2);
}

QString single(char32_t symbol)
{
    return QString::fromUcs4(&symbol, 1);
}

struct LanguageRow {
    int index;
    VoiceLanguage language;
    const char* rawValue;
    const char* code;
    QString flag;
};

void PrintTo(const LanguageRow& row, std::ostream* os)
{
    *os << "#" << row.index << " " << row.rawValue;
}

class VoiceLanguageRowTest : public ::testing::TestWithParam<LanguageRow> { };

TEST_P(VoiceLanguageRowTest, SitsInItsPlaceWithItsNameCodeAndFlag)
{
    const LanguageRow& row = GetParam();
    ASSERT_LT(row.index, VoiceLanguage::allCases().size());
    EXPECT_EQ(VoiceLanguage::allCases().at(row.index), row.language);
    EXPECT_EQ(row.language.index(), row.index);
    EXPECT_EQ(row.language.rawValue(), QString::fromUtf8(row.rawValue));
    EXPECT_EQ(row.language.name(), QString::fromUtf8(row.rawValue));
    EXPECT_EQ(row.language.code(), QString::fromUtf8(row.code));
    EXPECT_EQ(row.language.flag(), row.flag);
    EXPECT_EQ(VoiceLanguage::fromRawValue(QString::fromUtf8(row.rawValue)), row.language);
}

INSTANTIATE_TEST_SUITE_P(SpotChecks, VoiceLanguageRowTest,
    ::testing::Values(LanguageRow{0, VoiceLanguage::auto_, "Auto", "auto", single(0x1F310)},
        LanguageRow{1, VoiceLanguage::af, "Afrikaans", "af", countryFlag("ZA")},
        LanguageRow{9, VoiceLanguage::eu, "Basque", "eu", countryFlag("ES")},
        LanguageRow{13, VoiceLanguage::br, "Breton", "br", single(0x1F3F4)},
        LanguageRow{21, VoiceLanguage::en, "English", "en", countryFlag("GB")},
        LanguageRow{31, VoiceLanguage::ht, "Haitian Creole", "ht", countryFlag("HT")},
        LanguageRow{33, VoiceLanguage::haw, "Hawaiian", "haw", countryFlag("US")},
        LanguageRow{34, VoiceLanguage::iw, "Hebrew", "iw", countryFlag("IL")},
        LanguageRow{41, VoiceLanguage::jw, "Javanese", "jw", countryFlag("ID")},
        LanguageRow{47, VoiceLanguage::la, "Latin", "la", countryFlag("VA")},
        LanguageRow{60, VoiceLanguage::my, "Myanmar", "my", countryFlag("MM")},
        LanguageRow{63, VoiceLanguage::nn, "Nynorsk", "nn", countryFlag("NO")},
        LanguageRow{90, VoiceLanguage::bo, "Tibetan", "bo", countryFlag("CN")},
        LanguageRow{97, VoiceLanguage::cy, "Welsh", "cy", single(0x1F3F4)},
        LanguageRow{99, VoiceLanguage::yo, "Yoruba", "yo", countryFlag("NG")},
        LanguageRow{100, VoiceLanguage::various, "Various", "auto", single(0x1F310)}));

TEST(VoiceLanguageTest, ListsAll101InOrderFromAutoToVarious)
{
    const auto& all = VoiceLanguage::allCases();
    ASSERT_EQ(all.size(), 101);
    EXPECT_EQ(all.first(), VoiceLanguage::auto_);
    EXPECT_EQ(all.last(), VoiceLanguage::various);
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all.at(i).index(), i);
}

TEST(VoiceLanguageTest, RawValuesAreDistinctAndCodesOnlyShareAuto)
{
    QSet<QString> rawValues;
    QSet<QString> codes;
    int autoCodes = 0;
    for (const VoiceLanguage language : VoiceLanguage::allCases()) {
        rawValues.insert(language.rawValue());
        if (language.code() == u"auto")
            ++autoCodes;
        else
            codes.insert(language.code());
    }
    EXPECT_EQ(rawValues.size(), 101);
    EXPECT_EQ(codes.size(), 99);
    EXPECT_EQ(autoCodes, 2);
    EXPECT_NE(VoiceLanguage(VoiceLanguage::auto_), VoiceLanguage::various);
}

TEST(VoiceLanguageTest, OnlyExactRawValuesNameALanguage)
{
    EXPECT_EQ(VoiceLanguage::fromRawValue(u"German"), VoiceLanguage::de);
    EXPECT_EQ(VoiceLanguage::fromRawValue(u"Various"), VoiceLanguage::various);
    for (const char16_t* text : {u"de", u"en", u"various", u"auto", u"", u"English ", u"english", u"haitian creole"})
        EXPECT_FALSE(VoiceLanguage::fromRawValue(text).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(VoiceLanguageTest, FlagsRepeatForSharedCountries)
{
    EXPECT_EQ(VoiceLanguage(VoiceLanguage::br).flag(), VoiceLanguage(VoiceLanguage::cy).flag());
    EXPECT_EQ(VoiceLanguage(VoiceLanguage::br).flag().size(), 2); // one character outside the BMP
    int india = 0;
    for (const VoiceLanguage language : VoiceLanguage::allCases())
        india += language.flag() == countryFlag("IN") ? 1 : 0;
    EXPECT_EQ(india, 10);
}

} // namespace
