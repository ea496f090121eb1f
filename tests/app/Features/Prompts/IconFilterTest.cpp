/*
 * Pins down how an icon search narrows a list of names and how the catalogue comes by that list. A
 * search tries names that begin with the text, then names that contain it, then names that hold
 * its letters spread out, and the first tier with a hit gives the whole result. The catalogue
 * drops empty names, sorts the rest, and falls back to the suggestions when nothing is left.
 */
#include "Features/Prompts/Models/IconCatalogue.h"
#include "Features/Prompts/Models/IconFilter.h"

#include <gtest/gtest.h>

namespace {

using namespace Prompts;

// Given out of order on purpose. Sorted, it reads bookmark, bubble.left, doc.text, speech.bubble,
// star, star.circle, star.fill, text.badge.star, and the expected results follow that order.
const QStringList catalogue = IconCatalogue::sorted({QStringLiteral("text.badge.star"), QStringLiteral("star.fill"),
    QStringLiteral("doc.text"), QStringLiteral("star"), QStringLiteral("bookmark"), QStringLiteral("star.circle"),
    QStringLiteral("bubble.left"), QStringLiteral("speech.bubble")});

// Three padded digits make the order of the text agree with the order of the numbers, as in
// glyph.009 before glyph.010. This holds for counts up to 1000.
QStringList numbered(const QString& prefix, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names.append(prefix + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')));
    return names;
}

struct FilterCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    QStringList catalogue;
    QString search;
    QStringList expected;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << c.name;
}

class IconFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(IconFilterTest, ShowsTheFirstTierThatFindsAnything)
{
    const FilterCase& c = GetParam();
    EXPECT_EQ(IconFilter::filter(c.catalogue, c.search), c.expected);
}

// text.badge.star also contains "star" but is absent, because the names that begin with it end the
// search.
const QStringList starNames{QStringLiteral("star"), QStringLiteral("star.circle"), QStringLiteral("star.fill")};

// "dctx" reaches doc.text through d, c, t and x in turn, but only while no name contains "dctx"
// whole; adding a.dctx hides doc.text. An empty search gives the suggestions even though the glyph
// names include none of them, whereas a single blank is a real search and finds nothing. The
// "fill" hits keep the order of the list they were given in.
INSTANTIATE_TEST_SUITE_P(Searches, IconFilterTest,
    ::testing::Values(FilterCase{"SmallLettersFindPrefixesOnly", catalogue, QStringLiteral("star"), starNames},
        FilterCase{"CapitalsFindTheSame", catalogue, QStringLiteral("STAR"), starNames},
        FilterCase{"InsideOnlyWhenNothingBegins", catalogue, QStringLiteral("BADGE"),
            {QStringLiteral("text.badge.star")}},
        FilterCase{"SpreadLettersOnlyWhenNothingContainsThem", catalogue, QStringLiteral("dctx"),
            {QStringLiteral("doc.text")}},
        FilterCase{"SpreadLettersLoseToAContainingName", catalogue + QStringList{QStringLiteral("a.dctx")},
            QStringLiteral("dctx"), {QStringLiteral("a.dctx")}},
        FilterCase{"ABlankFindsNothing", catalogue, QStringLiteral(" "), {}},
        FilterCase{"NothingMatches", catalogue, QStringLiteral("zzz"), {}},
        FilterCase{"EmptySearchShowsTheSuggestions", numbered(QStringLiteral("glyph."), 50), QString(),
            IconCatalogue::suggestedSymbols()},
        FilterCase{"AtMostTwoHundred", numbered(QStringLiteral("glyph."), 500), QStringLiteral("glyph"),
            numbered(QStringLiteral("glyph."), 200)},
        FilterCase{"WithoutACatalogueFillIsFoundInsideTheSuggestions", IconCatalogue::suggestedSymbols(),
            QStringLiteral("fill"),
            {QStringLiteral("doc.text.fill"), QStringLiteral("envelope.fill"), QStringLiteral("star.fill"),
                QStringLiteral("heart.fill"), QStringLiteral("bookmark.fill"), QStringLiteral("flag.fill"),
                QStringLiteral("tag.fill"), QStringLiteral("folder.fill"), QStringLiteral("lightbulb.fill"),
                QStringLiteral("checkmark.circle.fill"), QStringLiteral("clock.fill"), QStringLiteral("bolt.fill"),
                QStringLiteral("flame.fill")}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST(IconCatalogueTest, IsSortedByCodePointWithoutEmptyNamesAndReadOnce)
{
    // In UTF-16 the emoji starts with the surrogate 0xD83D, below 0xFF5E; as a code point, 0x1F600
    // lies above it.
    const QString grin = QString::fromUcs4(U"\U0001F600");
    const QString wideTilde = QString(QChar(0xFF5E));
    int reads = 0;
    IconCatalogue icons;
    icons.load([&] {
        ++reads;
        return QStringList{grin, QStringLiteral("a"), QString(), wideTilde, QStringLiteral("Z"), QStringLiteral("é")};
    });
    // UTF-16 order would put the emoji, above the basic plane, first of the
    // last two.
    EXPECT_EQ(icons.symbols(), (QStringList{QStringLiteral("Z"), QStringLiteral("a"), QStringLiteral("é"), wideTilde, grin}));
    // The names are already loaded, so this source must not even be called; `reads` stays at 1.
    icons.load([&] {
        ++reads;
        return QStringList{QStringLiteral("other")};
    });
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(icons.symbols().size(), 5);
}

TEST(IconCatalogueTest, ASourceWithNoNamesGivesTheSuggestions)
{
    // A list of nothing but empty names counts as no names at all.
    for (const QStringList& given : {QStringList(), QStringList{QString(), QString()}}) {
        IconCatalogue icons;
        icons.load([&] { return given; });
        EXPECT_EQ(icons.symbols(), IconCatalogue::suggestedSymbols());
    }
    EXPECT_EQ(IconCatalogue::suggestedSymbols().size(), 36);
    EXPECT_EQ(IconCatalogue::suggestedSymbols().first(), QStringLiteral("doc.text"));
    EXPECT_EQ(IconCatalogue::suggestedSymbols().last(), QStringLiteral("flame.fill"));
}

} // namespace
