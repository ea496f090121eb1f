#include "Views/Styles/StyledButton.h"
#include "Views/Styles/StyledMenuButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QMenu>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace Styles;

namespace {

QPalette paletteOf(Appearance appearance)
{
    QPalette palette = QApplication::palette();
    const bool dark = appearance == Appearance::dark;
    palette.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF5, 0xF5, 0xF5));
    palette.setColor(QPalette::WindowText, dark ? QColor(0xF0, 0xF0, 0xF0) : QColor(0x10, 0x10, 0x10));
    return palette;
}

QSize expectedCompactSize(const StyledButton& button, double extraWidth, double extraHeight)
{
    QFont font = button.font();
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(button.text()) + extraWidth)),
        static_cast<int>(std::ceil(metrics.height() + extraHeight))};
}

TEST(StyledButton, CompactButtonsHugTheirTitleUnlessGivenAFrame)
{
    StyledButton hugging(QStringLiteral("Export"), CustomGrayButtonStyle{});
    EXPECT_EQ(hugging.sizeHint(), expectedCompactSize(hugging, 20, 12));

    StyledButton tall(QStringLiteral("Export"), CustomBlueButtonStyle{.height = 44});
    EXPECT_EQ(tall.sizeHint().width(), expectedCompactSize(tall, 20, 12).width());
    EXPECT_EQ(tall.sizeHint().height(), 44);
}

TEST(StyledButton, FollowsThePaletteAppearance)
{
    StyledButton button(QStringLiteral("Start"), CustomBlueButtonStyle{});
    button.setPalette(paletteOf(Appearance::light));
    EXPECT_EQ(button.look().text, paint(PlatformColor::systemBlue));
    button.setPalette(paletteOf(Appearance::dark));
    EXPECT_EQ(button.look().text, paint(PlatformColor::white, 0.9));
    EXPECT_EQ(button.look().fill, paint(PlatformColor::systemBlue, 0.25));
}

TEST(StyledButton, DrawsItsFillInsideTheRoundedShape)
{
    StyledButton button(QStringLiteral("Stop"), CustomDarkRedButtonStyle{});
    button.setPalette(paletteOf(Appearance::light));
    button.resize(button.sizeHint());
    QImage image(button.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    button.render(&image, {}, {}, QWidget::DrawChildren);

    const QColor red = paint(PlatformColor::systemRed).resolve(Appearance::light, button.palette());
    const QColor inside = image.pixelColor(3, image.height() / 2);
    EXPECT_NEAR(inside.red(), 0.8 * red.red() + 0.2 * 255, 3);
    EXPECT_NEAR(inside.green(), 0.8 * red.green() + 0.2 * 255, 3);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::white)) << "the corner is rounded off";
}

TEST(StyledButton, TileLiftsWhileThePointerIsOverIt)
{
    QWidget window;
    auto* tile = new StyledButton(QStringLiteral("Dictate"),
        MainOperationsButtonStyle{paint(PlatformColor::systemBlue), paint(PlatformColor::white), 29}, &window);
    tile->setGeometry(0, 0, 110, 115);
    window.show();

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->isHovered());
    EXPECT_DOUBLE_EQ(tile->look().lift, 5);
    EXPECT_NE(tile->graphicsEffect(), nullptr) << "the shadow is drawn by an effect";
    tile->setDown(true);
    EXPECT_DOUBLE_EQ(tile->look().scale, 0.99);
    tile->setDown(false);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tile, &leave);
    EXPECT_FALSE(tile->isHovered());
    EXPECT_DOUBLE_EQ(tile->look().lift, 0);

    QApplication::sendEvent(tile, &enter);
    tile->hide();
    EXPECT_FALSE(tile->isHovered()) << "the hover state is lost when the tile leaves the screen";
}

TEST(StyledMenuButton, OpensAtOnceAndKeepsItsOwnHeight)
{
    StyledMenuButton button(QStringLiteral("Settings"),
        CustomToolbarMenuStyle2{paint(PlatformColor::systemBlue), paint(PlatformColor::white), {}, 40});
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    button.setMenu(&menu);
    EXPECT_EQ(button.popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(button.sizeHint().height(), 28);

    StyledMenuButton wide(QStringLiteral("Prompt"), CustomGrayButtonMenuStyle{{}, {}, 150, {}});
    EXPECT_EQ(wide.sizeHint(), QSize(150, 30));
}

} // namespace
