/*
 * Checks the palette of named colours and the conversion between QColor and a packed 32-bit value,
 * which holds red in its top byte and alpha in its lowest. The palette tests walk the same list
 * twice, once for names and order, once for values. The packing tests run a table in one direction
 * and then send packed values through QColor and back.
 */
#include "Utilities/Extensions/Color.h"
#include "TestSupport/QtPrinters.h"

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
    // The set drops repeats, so two colours sharing a value would bring the count below eleven.
    EXPECT_EQ(values.size(), 11);
}

struct PackCase {
    const char* name;
    QColor color;
    std::uint32_t packed;
};

class ColorPacking : public ::testing::TestWithParam<PackCase> { };

TEST_P(ColorPacking, PacksRgbaTruncatingEachComponent)
{
    EXPECT_EQ(Color::rgba(GetParam().color), GetParam().packed);
}

// A component is scaled to 255 and cut: 0.0039 gives about 0.99 and so 0x00. An invalid QColor
// packs to 0, the same value as fully transparent black.
INSTANTIATE_TEST_SUITE_P(Cases, ColorPacking,
    ::testing::Values(PackCase{"opaqueRed", QColor(255, 0, 0), 0xFF0000FFu},
        // 127.5 truncates to 127; nothing is rounded.
        PackCase{"halfWhite", QColor::fromRgbF(1, 1, 1, 0.5), 0xFFFFFF7Fu},
        PackCase{"justBelowOneStep", QColor::fromRgbF(0.0039f, 1, 0, 1), 0x00FF00FFu},
        PackCase{"bytesKept", QColor(18, 52, 86, 120), 0x12345678u},
        PackCase{"otherSpec", QColor(255, 0, 0).toHsv(), 0xFF0000FFu},
        PackCase{"extendedRangeClamped", QColor::fromRgbF(1.5f, -0.25f, 0.5f, 1.0f), 0xFF007FFFu},
        PackCase{"invalid", QColor(), 0u}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ColorTest, APackedColourReadsBackAsTheSameBytes)
{
    for (const std::uint32_t packed : {0xFF000080u, 0x7F7F7FFFu, 0x00000000u, 0x12345678u})
        EXPECT_EQ(Color::rgba(Color::fromRgba(packed)), packed);
    EXPECT_EQ(Color::fromRgba(0xFF000080u), QColor(255, 0, 0, 128));
}

} // namespace
