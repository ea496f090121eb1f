#include "Views/Components/HelpButton.h"
#include "Views/Components/InlineCancelButton.h"
#include "Views/Components/Stickers.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(ActionButtons, RunTheirActionOncePerClick)
{
    int help = 0;
    int cancel = 0;
    HelpButton helpButton([&] { ++help; });
    InlineCancelButton cancelButton([&] { ++cancel; });
    helpButton.resize(helpButton.sizeHint());
    cancelButton.resize(cancelButton.sizeHint());

    QTest::mouseClick(&helpButton, Qt::LeftButton);
    QTest::mouseClick(&cancelButton, Qt::LeftButton);
    EXPECT_EQ(help, 1);
    EXPECT_EQ(cancel, 1);
    QTest::mouseClick(&helpButton, Qt::LeftButton);
    QTest::mouseClick(&cancelButton, Qt::LeftButton);
    EXPECT_EQ(help, 2);
    EXPECT_EQ(cancel, 2);

    EXPECT_EQ(helpButton.text(), QStringLiteral("?"));
    EXPECT_EQ(cancelButton.text(), QStringLiteral("Cancel"));
    EXPECT_EQ(cancelButton.look().fill, Styles::paint(Styles::PlatformColor::systemRed, 0.2));
}

TEST(Stickers, UpperCaseTheirTextAndStayAtTheirSize)
{
    std::unique_ptr<Sticker> fresh(Stickers::New(QStringLiteral("new version")));
    std::unique_ptr<Sticker> kind(Stickers::ModelType(QStringLiteral("Local <b>")));

    EXPECT_EQ(fresh->text(), QStringLiteral("NEW VERSION"));
    EXPECT_EQ(fresh->toolTip(), QStringLiteral("New feature"));
    EXPECT_EQ(fresh->textColour(), QColor(Qt::white));
    EXPECT_EQ(kind->text(), QStringLiteral("LOCAL <B>"));
    EXPECT_EQ(kind->textFormat(), Qt::PlainText);
    EXPECT_TRUE(kind->toolTip().isEmpty());
    EXPECT_EQ(fresh->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

    const QFontMetrics metrics(fresh->font());
    EXPECT_GE(fresh->sizeHint().width(), metrics.horizontalAdvance(fresh->text()) + 10) << "5 pixels either side";
}

} // namespace
