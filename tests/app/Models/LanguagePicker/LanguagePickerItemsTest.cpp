/*
 * Checks which rows the language picker shows for a current language and a model's language list,
 * and when the current language has to be replaced. The rows are flattened to texts, so one
 * comparison covers content, order and dividers. The current language comes first, then Auto
 * unless it is the current one, then what is left of the model's languages.
 */
#include "Models/LanguagePicker/LanguagePickerItems.h"

#include <gtest/gtest.h>

#include <ostream>

using Sonari::VoiceLanguage;

namespace {

// A divider becomes a dash, so its position is compared along with the texts.
QStringList texts(const QList<LanguagePicker::Item>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << (item.isDivider() ? QStringLiteral("—") : item.text());
    return out;
}

const QList<VoiceLanguage> englishOnly{VoiceLanguage::en};
// The single entry "various" stands for a multilingual model, and the picker expands it to the
// full set of languages.
const QList<VoiceLanguage> multilingual{VoiceLanguage::various};

TEST(LanguagePickerItems, AutoWithAnEnglishOnlyModel)
{
    EXPECT_EQ(texts(LanguagePicker::items(VoiceLanguage::auto_, englishOnly)), (QStringList{"Auto", "—", "English"}));
    EXPECT_TRUE(LanguagePicker::needsFallback(VoiceLanguage::auto_, englishOnly))
        << "Auto is stored again for a model that does not list it";
}

TEST(LanguagePickerItems, FrenchWithAMultilingualModelListsEveryLanguageOnce)
{
    const QStringList shown = texts(LanguagePicker::items(VoiceLanguage::fr, multilingual));
    // Four rows form the head: French, divider, Auto, divider. The rest is the full count less
    // French and Auto, which are not repeated.
    ASSERT_EQ(shown.size(), 4 + VoiceLanguage::count - 2);
    EXPECT_EQ(shown.mid(0, 4), (QStringList{"French", "—", "Auto", "—"}));
    EXPECT_EQ(shown.count(QStringLiteral("French")), 1);
    EXPECT_EQ(shown.count(QStringLiteral("Auto")), 1);
    EXPECT_EQ(shown[4], QStringLiteral("Afrikaans")) << "the declared order follows";
    EXPECT_EQ(shown.last(), QStringLiteral("Various"));
    EXPECT_FALSE(LanguagePicker::needsFallback(VoiceLanguage::fr, multilingual));
}

TEST(LanguagePickerItems, ALanguageTheModelDoesNotOfferFallsBack)
{
    EXPECT_TRUE(LanguagePicker::needsFallback(VoiceLanguage::fr, englishOnly));
    EXPECT_EQ(texts(LanguagePicker::items(VoiceLanguage::fr, englishOnly)),
        (QStringList{"French", "—", "Auto", "—", "English"}))
        << "until the fallback runs, the current language is listed first";
}

TEST(LanguagePickerItems, AModelWithoutLanguagesOffersOnlyAuto)
{
    EXPECT_FALSE(LanguagePicker::isMultiLingual({}));
    // The divider after Auto stays even though no language follows it.
    EXPECT_EQ(texts(LanguagePicker::items(VoiceLanguage::auto_, {})), (QStringList{"Auto", "—"}));
    EXPECT_TRUE(LanguagePicker::needsFallback(VoiceLanguage::de, {}));
}

TEST(LanguagePickerItems, ALanguageSpecificModelKeepsItsOwnOrder)
{
    // English moves to the front and Auto has its own place, which leaves German. Auto is in this
    // list, so unlike with the English-only model it needs no fallback.
    const QList<VoiceLanguage> own{VoiceLanguage::de, VoiceLanguage::auto_, VoiceLanguage::en};
    EXPECT_EQ(
        texts(LanguagePicker::items(VoiceLanguage::en, own)), (QStringList{"English", "—", "Auto", "—", "German"}));
    EXPECT_FALSE(LanguagePicker::needsFallback(VoiceLanguage::auto_, own));
}

} // namespace
