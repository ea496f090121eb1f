/*
 * Tests a frameless, window-modal dialog with its own title bar: what closes it, how its close dot
 * paints under the pointer, how the bar is laid out and how the dialog keeps its place when its
 * content changes size. Most tests get a visible sheet over the fixture's window from makeSheet()
 * and delete it themselves before making the next. Key and pointer input is synthesised and sent
 * straight to the widgets.
 */
#include "Views/Components/Sheet.h"

#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class SheetTest : public ::testing::Test {
protected:
    SheetTest()
    {
        m_window.resize(600, 400);
        m_window.show();
    }

    // The caller deletes the sheet. One left behind by a failed assertion is still deleted with
    // m_window, its parent.
    Sheet* makeSheet(bool dismissable, std::optional<QString> title = std::nullopt, QWidget* toolbar = nullptr)
    {
        auto* sheet = new Sheet(new QLabel(QStringLiteral("Body")), toolbar, dismissable, title, &m_window);
        sheet->resize(300, 200);
        sheet->show();
        return sheet;
    }

    QWidget m_window;
};

TEST_F(SheetTest, EscapeAndTheCloseDotCloseOnlyADismissableSheet)
{
    const struct {
        bool dismissable;
    } cases[] = {{true}, {false}};
    for (const auto& c : cases) {
        Sheet* sheet = makeSheet(c.dismissable);
        // A sheet that cannot be dismissed has no dot at all, so dismissButton() is null for it.
        EXPECT_EQ(sheet->toolbar()->dismissButton() != nullptr, c.dismissable);
        EXPECT_TRUE(sheet->windowFlags().testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

        // Comes before the plain Escape because the sheet has to be open for this check to mean
        // anything.
        QTest::keyClick(sheet, Qt::Key_Escape, Qt::ShiftModifier);
        EXPECT_TRUE(sheet->isVisible()) << "only a plain Escape closes";
        QTest::keyClick(sheet, Qt::Key_Escape);
        EXPECT_EQ(sheet->isVisible(), !c.dismissable) << "dismissable " << c.dismissable;
        delete sheet;
    }

    Sheet* sheet = makeSheet(true);
    int rejected = 0;
    // The dot has to close the sheet as a rejection, signalled exactly once, and not merely hide
    // it.
    QObject::connect(sheet, &QDialog::rejected, [&] { ++rejected; });
    QTest::mouseClick(sheet->toolbar()->dismissButton(), Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_EQ(rejected, 1);
    delete sheet;
}

TEST_F(SheetTest, TheCrossShowsOnlyWhileThePointerIsOverTheDot)
{
    Sheet* sheet = makeSheet(true, QStringLiteral("Export"));
    SheetDismissButton* dot = sheet->toolbar()->dismissButton();
    // Paints the dot into an image filled with white and samples the pixel at its centre, so two
    // renders differ there only if the dot itself was drawn differently.
    const auto render = [&] {
        QImage image(12, 12, QImage::Format_ARGB32);
        image.fill(Qt::white);
        dot->render(&image);
        return image.pixelColor(6, 6);
    };
    const QColor plain = render();
    EXPECT_FALSE(dot->isHovered());

    // Sent directly, so the hover state does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(6, 6), QPointF(6, 6), QPointF(6, 6));
    QApplication::sendEvent(dot, &enter);
    EXPECT_TRUE(dot->isHovered());
    EXPECT_NE(render(), plain) << "the cross is drawn over the centre";

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(dot, &leave);
    EXPECT_FALSE(dot->isHovered());
    EXPECT_EQ(render(), plain);
    delete sheet;
}

TEST_F(SheetTest, AnEmptyTitleBarKeepsItsFullHeight)
{
    Sheet* sheet = makeSheet(false);
    // With neither a title nor controls there is no child to give the bar its height, so it has to
    // keep the 50 pixels by itself.
    EXPECT_EQ(sheet->toolbar()->height(), 50);
    EXPECT_EQ(sheet->toolbar()->titleLabel(), nullptr);
    delete sheet;

    auto* button = new QPushButton(QStringLiteral("Start"));
    sheet = makeSheet(false, QStringLiteral("<i>Batch</i>"), button);
    EXPECT_EQ(sheet->toolbar()->height(), 50);
    ASSERT_NE(sheet->toolbar()->titleLabel(), nullptr);
    // QLabel detects rich text by default; plain text makes it show the tags in the title as
    // typed.
    EXPECT_EQ(sheet->toolbar()->titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_GT(button->geometry().left(), sheet->toolbar()->titleLabel()->geometry().right())
        << "the sheet's own controls sit at the trailing end";
    // QRect::right() is left + width - 1, hence the extra 1: in a bar 300 wide, a button whose
    // right() is 284 leaves 300 - 284 - 1 = 15 pixels.
    EXPECT_EQ(sheet->toolbar()->width() - button->geometry().right() - 1, 15);
    delete sheet;
}

// A sheet whose content grows or shrinks while it shows (a test result, a
// form's extra rows) stays centred on its window instead of going where the
// window system puts a resized window.
TEST_F(SheetTest, ASheetStaysCentredOnItsWindowAsItsHeightChanges)
{
    m_window.setGeometry(200, 150, 800, 600);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Body")));
    auto* extra = new QWidget;
    extra->setFixedSize(240, 100);
    column->addWidget(extra);
    Sheet sheet(content, nullptr, true, QStringLiteral("Grows"), &m_window);
    sheet.show();
    QCoreApplication::processEvents();
    // Allows a distance of 2 because the centres are whole pixels and are rounded when a size is
    // even.
    const auto centred = [&] { return (sheet.geometry().center() - m_window.geometry().center()).manhattanLength() <= 2; };
    ASSERT_TRUE(centred()) << "opened centred";

    // The content goes from 100 to 400, 100 and 300. Neighbouring values must differ, since the
    // wait below ends only when the sheet's height changes.
    for (const int contentHeight : {400, 100, 300}) {
        const int before = sheet.height();
        extra->setFixedHeight(contentHeight);
        // adjustSize() is repeated inside the wait because the new fixed height reaches the
        // sheet's size hint only once the layouts have been updated.
        ASSERT_TRUE(TestSupport::waitUntil([&] {
            sheet.adjustSize();
            return sheet.height() != before;
        })) << contentHeight;
        EXPECT_TRUE(centred()) << contentHeight << ": sheet at " << sheet.geometry().x() << "," << sheet.geometry().y()
                               << " " << sheet.width() << "x" << sheet.height();
    }
}

} // namespace
