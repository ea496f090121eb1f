/*
 * Pins the language table's size, its ends and some codes, then checks that a language is stored
 * and read by its full name, not its code.
 */
#include "Utilities/Ggml/GgmlLang.h"

#include "Utilities/PropertyList/Decoding.h"

#include <gtest/gtest.h>

using PropertyList::DecodingError;
using PropertyList::Value;

namespace {

TEST(GgmlLangTest, SharesTheLanguageTable)
{
    ASSERT_EQ(GgmlLang::allCases().size(), 101);
    EXPECT_EQ(GgmlLang::allCases().first().rawValue(), QStringLiteral("Auto"));
    EXPECT_EQ(GgmlLang::allCases().last().rawValue(), QStringLiteral("Various"));
    // Two entries share the code auto, so a code alone cannot tell which one was chosen.
    EXPECT_EQ(GgmlLang(GgmlLang::Case::various).code(), QStringLiteral("auto"));
    EXPECT_EQ(GgmlLang(GgmlLang::Case::auto_).code(), QStringLiteral("auto"));
    EXPECT_EQ(GgmlLang(GgmlLang::Case::iw).code(), QStringLiteral("iw"));
    EXPECT_EQ(GgmlLang(GgmlLang::Case::jw).code(), QStringLiteral("jw"));
    EXPECT_EQ(GgmlLang(GgmlLang::Case::haw).code(), QStringLiteral("haw"));
}

TEST(GgmlLangTest, DecodesOnlyExactNames)
{
    EXPECT_EQ(GgmlLang::decode(Value::string(QStringLiteral("Haitian Creole"))), GgmlLang(GgmlLang::Case::ht));
    // Wrong case, a trailing space, and a code instead of a name: each is refused, with no
    // trimming or folding.
    for (const char16_t* text : {u"haitian creole", u"English ", u"en"}) {
        try {
            GgmlLang::decode(Value::string(QString::fromUtf16(text)));
            // Reached when decode returns instead of throwing.
            ADD_FAILURE() << "decoded " << QString::fromUtf16(text).toStdString();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        }
    }
    EXPECT_THROW(GgmlLang::decode(Value::integer(1)), DecodingError);
    EXPECT_EQ(*GgmlLang(GgmlLang::Case::en).encode().toString(), QStringLiteral("English"));
}

} // namespace
