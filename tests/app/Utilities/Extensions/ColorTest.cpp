#include "Utilities/Extensions/Color.h"
#include "LogCollector/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

TEST(ColorTest, TheStandardPaletteHasElevenNamedColoursInItsOrder)
{
    QStringList names;
    for (const Color::SystemColor& color : Color::standard())
        names.append(color.name);
    EXPECT_EQ(names,
        QStringList({"blue", "purple", "pink", "red", "orange", "green", "mint", "teal", "cyan", "indigo", "brown"}));
    EXPECT_FALSE(names.contains("gray"));
}

TEST(ColorTest, EveryColourOfThePaletteIsDistinctAndFitsInRgb)
{
    QSet<std::uint32_t> values;
    for (const Color::SystemColor& color : Color::standard()) {
        EXPECT_LE(color.rgb, 0xFFFFFFu) << color.name.toStdString();
        values.insert(color.rgb);
    }
    EXPECT_EQ(values.size(), 11);
}

} // namespace
