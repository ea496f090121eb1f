// The prompt list as a user meets it offscreen: the add buttons, the editor
// sheet and its keys, the confirmations, the empty states and the icon
// popup, over the real store in a fresh home.

#include "LibraryFixture.h"
#include "../../Shell/WindowAudit.h"

#include "Features/Prompts/Models/IconCatalogue.h"
#include "Features/Prompts/Models/ScopedListPresenter.h"
#include "Features/Prompts/Views/EditorView.h"
#include "Features/Prompts/Views/IconPickerView.h"
#include "Features/Prompts/Views/PromptIconView.h"
#include "Features/Prompts/Views/PromptRowDelegate.h"
#include "Features/Prompts/Views/ScopedListView.h"
#include "Models/Settings/Settings.h"
#include "TestSupport/QtPrinters.h"
#include "TestSupport/WaitUntil.h"
#include "Views/Components/Sheet.h"
#include "Views/Components/TermsListEditor/EditableRowDelegate.h"
#include "Views/Styles/Symbols.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using namespace Prompts;
using TestSupport::waitUntil;

class PromptViewsTest : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_root = std::make_unique<Settings>(SettingsSection::general, settings());
    }
    void TearDown() override
    {
        m_view.reset();
        m_presenter.reset();
        m_root.reset();
        LibraryFixture::TearDown();
    }

    ScopedListView& show(Scope scope)
    {
        m_presenter = std::make_unique<ScopedListPresenter>(scope, *m_root, registry(), storage());
        m_view = std::make_unique<ScopedListView>(m_presenter.get());
        m_view->resize(480, 420);
        m_view->show();
        return *m_view;
    }

    ScopedListPresenter& presenter() { return *m_presenter; }

    // The visible button carrying the scope's add identifier.
    QAbstractButton* visibleAddButton(const QString& identifier)
    {
        for (QAbstractButton* button : m_view->findChildren<QAbstractButton*>(identifier)) {
            if (button->isVisible())
                return button;
        }
        return nullptr;
    }

    Sheet* openSheet() { return m_view->findChild<Sheet*>(QStringLiteral("PromptEditorSheet")); }

    QRect rowRect(const QString& title)
    {
        const QModelIndex index = presenter().indexOf(promptTitled(title).id);
        return m_view->listView()->visualRect(index);
    }

    Prompt promptTitled(const QString& title)
    {
        for (const Prompt& prompt : presenter().prompts()) {
            if (prompt.title == title)
                return prompt;
        }
        ADD_FAILURE() << "no prompt " << title.toStdString();
        return {};
    }

    void clickInList(const QPoint& point)
    {
        QTest::mouseClick(m_view->listView()->viewport(), Qt::LeftButton, {}, point);
    }

    IconPickerView* openPickerOn(const QString& title)
    {
        clickInList(PromptRowDelegate::iconRect(rowRect(title)).center());
        IconPickerView* picker = m_view->findChild<IconPickerView*>();
        if (picker)
            waitUntil([&] { return picker->isVisible(); });
        return picker;
    }

    static void activate(QWidget* window)
    {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        waitUntil([&] { return QApplication::activeWindow() == window; });
    }

    std::unique_ptr<Settings> m_root;
    std::unique_ptr<ScopedListPresenter> m_presenter;
    std::unique_ptr<ScopedListView> m_view;
};

TEST_F(PromptViewsTest, TheAddButtonOpensAnEditorWhoseSaveAddsARow)
{
    show(Scope::summarization);
    ASSERT_EQ(presenter().rowCount(), 4);
    QAbstractButton* add = visibleAddButton(QStringLiteral("SummarizationPromptsAddButton"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->toolTip(), "Add prompt");
    add->click();
    Sheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Add Prompt");
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto* title = sheet->findChild<QLineEdit*>(QStringLiteral("PromptEditorTitleField"));
    auto* body = sheet->findChild<QPlainTextEdit*>(QStringLiteral("PromptEditorBodyField"));
    auto* save = sheet->findChild<QAbstractButton*>(QStringLiteral("PromptEditorSaveButton"));
    ASSERT_TRUE(title && body && save);
    EXPECT_EQ(sheet->focusWidget(), title);
    EXPECT_EQ(title->placeholderText(), "General");
    EXPECT_GE(body->minimumHeight(), 140);
    EXPECT_FALSE(save->isEnabled());

    activate(sheet);
    QTest::keyClicks(title, "  Standup ");
    QTest::keyClick(title, Qt::Key_Return);
    EXPECT_EQ(sheet->focusWidget(), body);
    EXPECT_TRUE(sheet->isVisible());
    QTest::keyClicks(body, "Who did what");
    QTest::keyClick(body, Qt::Key_Return);
    QTest::keyClicks(body, "and what is next");
    EXPECT_TRUE(save->isEnabled());
    QPointer<Sheet> watched(sheet);
    QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
    ASSERT_EQ(presenter().rowCount(), 5);
    const Prompt added = promptTitled("Standup");
    EXPECT_EQ(added.userBody, "Who did what\nand what is next");
    EXPECT_EQ(added.icon, "doc.text");
    EXPECT_EQ(added.iconColor, "blue");
}

TEST_F(PromptViewsTest, ARefusedSaveKeepsTheEditorOpenAndEscapeDiscards)
{
    show(Scope::summarization);
    visibleAddButton(QStringLiteral("SummarizationPromptsAddButton"))->click();
    Sheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    activate(sheet);
    auto* title = sheet->findChild<QLineEdit*>(QStringLiteral("PromptEditorTitleField"));
    auto* body = sheet->findChild<QPlainTextEdit*>(QStringLiteral("PromptEditorBodyField"));
    auto* error = sheet->findChild<QLabel*>(QStringLiteral("PromptEditorError"));
    QTest::keyClicks(title, "general");
    QTest::keyClicks(body, "Mine");
    QTest::keyClick(body, Qt::Key_Return, Qt::ControlModifier);
    TestSupport::processPendingEvents();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), "A prompt with this title already exists. Please pick a different title.");
    EXPECT_EQ(title->text(), "general");
    EXPECT_EQ(body->toPlainText(), "Mine");
    // The refusal is shown in the sheet, not in an alert behind it.
    EXPECT_EQ(m_view->findChild<QMessageBox*>(), nullptr);

    QPointer<Sheet> watched(sheet);
    QTest::keyClick(body, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return watched.isNull() || !watched->isVisible(); }));
    EXPECT_EQ(presenter().rowCount(), 4);
    EXPECT_EQ(titles(Scope::summarization), (QStringList{"General", "Meeting", "Chronological", "Q&A"}));
}

TEST_F(PromptViewsTest, TheTrashAsksBeforeDeletingAndTheTitleStaysPlainText)
{
    show(Scope::summarization);
    presenter().save(promptTitled("Meeting"), "<b>Team</b> & co", "Notes", "person.2", "purple");
    const QRect row = rowRect("<b>Team</b> & co");
    constexpr Views::EditableRowLayout layout{16};
    clickInList(layout.deleteButton(row).center());
    auto* box = m_view->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Delete Prompt?");
    EXPECT_EQ(box->informativeText(),
        "\"<b>Team</b> & co\" will be removed from your prompt list. This action cannot be undone.");
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    ASSERT_TRUE(presenter().promptPendingDeletion().has_value());

    QPointer<QMessageBox> watched(box);
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == QMessageBox::DestructiveRole)
            button->click();
    }
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
    EXPECT_EQ(presenter().rowCount(), 3);
    EXPECT_FALSE(presenter().promptPendingDeletion().has_value());
}

TEST_F(PromptViewsTest, ARightClickOffersDuplicate)
{
    show(Scope::dictation);
    const QPoint point = rowRect("Chat").center();
    QWidget* viewport = m_view->listView()->viewport();
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
    QApplication::sendEvent(viewport, &event);
    auto* menu = m_view->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Duplicate");
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ(presenter().rowCount(), 3);
    EXPECT_EQ(promptTitled("Chat (Copy)").scope, Scope::dictation);
}

TEST_F(PromptViewsTest, EachScopeShowsItsOwnEmptyState)
{
    struct Case {
        Scope scope;
        QString identifier;
        QString text;
        QString symbol;
    };
    const Case cases[] = {
        {Scope::summarization, "SummarizationPromptsAddButton", "No prompts for summarization", "text.bubble"},
        {Scope::dictation, "DictationPromptsAddButton", "No prompts for dictation", "character.cursor.ibeam"},
    };
    for (const Case& c : cases) {
        ScopedListView& view = show(c.scope);
        presenter().deleteAllPrompts();
        EXPECT_EQ(view.findChildren<QAbstractButton*>(c.identifier).size(), 2);
        auto* text = view.findChild<QLabel*>(QStringLiteral("PromptsEmptyStateText"));
        auto* image = view.findChild<QLabel*>(QStringLiteral("PromptsEmptyStateImage"));
        ASSERT_TRUE(text && image);
        EXPECT_TRUE(text->isVisible());
        EXPECT_EQ(text->text(), c.text);
        EXPECT_FALSE(image->pixmap().isNull());
        EXPECT_EQ(image->pixmap().toImage(),
            Styles::tintedSymbol(c.symbol, image->palette().color(QPalette::PlaceholderText), 36,
                view.devicePixelRatioF(), view.style())
                .toImage());
        EXPECT_FALSE(view.listView()->isVisible());
        EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("PromptsDeleteAllButton"))->isVisible());
        EXPECT_TRUE(view.findChild<QPushButton*>(QStringLiteral("PromptsRestoreButton"))->isVisible());
        auto* add = view.findChild<QPushButton*>(c.identifier);
        ASSERT_NE(add, nullptr);
        EXPECT_TRUE(add->isVisible());
        EXPECT_EQ(add->text(), "Add Prompt");
        add->click();
        ASSERT_NE(openSheet(), nullptr);
        openSheet()->reject();
        TestSupport::processPendingEvents();
    }
}

// How many pixels of `image` are close to `colour`.
int pixelsNear(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 24 && std::abs(pixel.green() - colour.green()) < 24
                && std::abs(pixel.blue() - colour.blue()) < 24)
                ++count;
        }
    }
    return count;
}

TEST_F(PromptViewsTest, ThePickerFiltersRetintsOnAColourAndStaysOpenOnAnIconForTheColourAfterIt)
{
    show(Scope::summarization);
    IconPickerView* picker = openPickerOn("General");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->shownNames(), IconCatalogue::suggestedSymbols());
    EXPECT_EQ(picker->selectedIcon(), "doc.text");

    QTest::keyClicks(picker->searchField(), "star");
    const QStringList shown = picker->shownNames();
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& name : shown)
        EXPECT_TRUE(name.startsWith("star")) << name.toStdString();

    const QColor blue = PromptColor(PromptColor::blue).color();
    const QColor red = PromptColor(PromptColor::red).color();
    // The grid lays its cells out once the event loop runs.
    ASSERT_TRUE(waitUntil([&] { return !picker->grid()->visualRect(picker->grid()->model()->index(0, 0)).isEmpty(); }));
    const QImage before = picker->grid()->viewport()->grab().toImage();
    EXPECT_GT(pixelsNear(before, blue), 0);
    EXPECT_EQ(pixelsNear(before, red), 0);
    auto* dot = picker->findChild<ColorDot*>(QStringLiteral("IconPickerColor_red"));
    ASSERT_NE(dot, nullptr);
    QTest::mouseClick(dot, Qt::LeftButton);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(dot->isChosen());
    int chosen = 0;
    for (const ColorDot* each : picker->colorDots())
        chosen += each->isChosen() ? 1 : 0;
    EXPECT_EQ(chosen, 1);
    const QImage after = picker->grid()->viewport()->grab().toImage();
    EXPECT_GT(pixelsNear(after, red), 0);
    EXPECT_EQ(pixelsNear(after, blue), 0);
    EXPECT_EQ(promptTitled("General").iconColor, "red");

    QPointer<IconPickerView> watched(picker);
    const QModelIndex first = picker->grid()->model()->index(0, 0);
    const QString name = first.data().toString();
    QTest::mouseClick(picker->grid()->viewport(), Qt::LeftButton, {}, picker->grid()->visualRect(first).center());
    TestSupport::processPendingEvents();
    ASSERT_FALSE(watched.isNull());
    EXPECT_TRUE(picker->isVisible()) << "the colour is often picked right after the symbol";
    const Prompt general = promptTitled("General");
    EXPECT_EQ(general.icon, name);
    EXPECT_EQ(general.iconColor, "red");
    EXPECT_EQ(general.title, "General");

    // The colour after the symbol, in the same opening.
    QTest::mouseClick(picker->findChild<ColorDot*>(QStringLiteral("IconPickerColor_green")), Qt::LeftButton);
    EXPECT_EQ(promptTitled("General").iconColor, "green");
    EXPECT_EQ(promptTitled("General").icon, name);
    picker->close();
    ASSERT_TRUE(waitUntil([&] { return watched.isNull(); }));
}

TEST_F(PromptViewsTest, TheEditorSheetStandsOutFromThePageAndHoldsItsWholeIconPicker)
{
    show(Scope::summarization);
    visibleAddButton(QStringLiteral("SummarizationPromptsAddButton"))->click();
    Sheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->isVisible(); }));
    TestSupport::processPendingEvents();

    // Its own fill, not the page's grey, inside an edge darker than both.
    const QImage drawn = sheet->grab().toImage();
    const QColor fill = drawn.pixelColor(sheet->width() / 2, Toolbar::barHeight / 2);
    const QColor edge = drawn.pixelColor(0, sheet->height() / 2);
    EXPECT_EQ(fill, sheet->palette().color(QPalette::Base));
    EXPECT_NE(fill, m_view->palette().color(QPalette::Window));
    EXPECT_LT(edge.lightness(), fill.lightness() - 40);
    EXPECT_LT(edge.lightness(), m_view->palette().color(QPalette::Window).lightness());
    // The editor is the whole body, so no second shade shows beside it.
    auto* editor = sheet->findChild<EditorView*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->width(), sheet->width());
    EXPECT_EQ(WindowAudit::layoutFaults(sheet) + WindowAudit::cutLines(sheet), QStringList());

    auto* iconButton = sheet->findChild<QToolButton*>(QStringLiteral("PromptEditorIconButton"));
    ASSERT_NE(iconButton, nullptr);
    iconButton->click();
    IconPickerView* picker = sheet->findChild<IconPickerView*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(waitUntil([&] { return picker->isVisible(); }));
    TestSupport::processPendingEvents();
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    const QRect within = sheet->frameGeometry();
    EXPECT_TRUE(within.contains(picker->frameGeometry()))
        << "picker " << text(picker->frameGeometry()) << " in sheet " << text(within);
    for (ColorDot* dot : picker->colorDots()) {
        const QRect global(dot->mapToGlobal(QPoint(0, 0)), dot->size());
        EXPECT_TRUE(within.contains(global)) << dot->objectName().toStdString() << " at " << text(global);
    }
    EXPECT_GT(picker->grab().toImage().pixelColor(picker->width() / 2, 2).lightness(), 0);
    EXPECT_EQ(WindowAudit::layoutFaults(picker), QStringList());
    // A reader finds the picker among the application's windows, and every
    // control of the editor and the picker by its name.
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    bool listed = false;
    for (int i = 0; i < application->childCount(); ++i)
        listed = listed || (application->child(i) && application->child(i)->object() == picker);
    EXPECT_TRUE(listed) << "the picker is missing from the accessibility tree";
    EXPECT_EQ(WindowAudit::unnamedControls(sheet).join(u'\n').toStdString(), "");
    EXPECT_EQ(WindowAudit::unnamedControls(picker).join(u'\n').toStdString(), "");

    // A symbol, then a colour, in one opening.
    ASSERT_TRUE(waitUntil([&] { return !picker->grid()->visualRect(picker->grid()->model()->index(1, 0)).isEmpty(); }));
    const QModelIndex second = picker->grid()->model()->index(1, 0);
    QTest::mouseClick(picker->grid()->viewport(), Qt::LeftButton, {}, picker->grid()->visualRect(second).center());
    TestSupport::processPendingEvents();
    ASSERT_TRUE(picker->isVisible());
    QTest::mouseClick(picker->findChild<ColorDot*>(QStringLiteral("IconPickerColor_orange")), Qt::LeftButton);
    EXPECT_EQ(editor->state()->icon(), second.data().toString());
    EXPECT_EQ(editor->state()->iconColor(), PromptColor::orange);
    picker->close();
    sheet->reject();
}

TEST(IconPickerPlacementTest, MovesInsideTheWindowItOpensOver)
{
    const QRect window(100, 100, 460, 400);
    const QSize size(320, 260);
    // Room below the anchor: where it was wanted.
    EXPECT_EQ(IconPickerView::placement(size, {120, 150}, window), QPoint(120, 150));
    // Too low and too far right: up and left, inside by the inset.
    EXPECT_EQ(IconPickerView::placement(size, {300, 300}, window), QPoint(100 + 460 - 8 - 320, 100 + 400 - 8 - 260));
    // Larger than the window: its leading and top edges stay inside.
    EXPECT_EQ(IconPickerView::placement({600, 500}, {300, 300}, window), QPoint(108, 108));
}

TEST_F(PromptViewsTest, AColourThatNamesNoneStartsBlueInTheEditorAndThePicker)
{
    show(Scope::summarization);
    presenter().updatePromptIcon(promptTitled("Meeting"), "person.2", "Purple");
    const Prompt meeting = promptTitled("Meeting");
    ASSERT_EQ(meeting.iconColor, "Purple");

    m_view->openEditor(meeting);
    Sheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowTitle(), "Edit Prompt");
    EXPECT_EQ(sheet->findChild<EditorView*>()->state()->iconColor(), PromptColor::blue);
    sheet->reject();
    TestSupport::processPendingEvents();

    IconPickerView* picker = openPickerOn("Meeting");
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->selectedColor(), PromptColor::blue);
    EXPECT_TRUE(picker->findChild<ColorDot*>(QStringLiteral("IconPickerColor_blue"))->isChosen());
    picker->close();
}

TEST(PromptIconViewTest, DrawsTheGlyphInTheCentreOfAFaintTile)
{
    PromptIconView view(QStringLiteral("star.fill"), PromptColor::green, 16, 26);
    ASSERT_EQ(view.sizeHint(), QSize(26, 26));
    QImage image(26, 26, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);

    // A corner of the tile, away from the glyph.
    EXPECT_NEAR(qAlpha(image.pixel(3, 22)), 0.15 * 255, 3);
    QRect glyph;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 64)
                glyph |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(glyph.isEmpty());
    // 0.7 × 16 = 11.2, centred on 13.
    EXPECT_GE(glyph.left(), 7);
    EXPECT_GE(glyph.top(), 7);
    EXPECT_LE(glyph.right(), 19);
    EXPECT_LE(glyph.bottom(), 19);
    EXPECT_GE(glyph.width(), 8);

    // A name the table cannot draw leaves the tile alone.
    PromptIconView unknown(QStringLiteral("no.such.symbol"), PromptColor::green, 16, 26);
    QImage empty(26, 26, QImage::Format_ARGB32_Premultiplied);
    empty.fill(Qt::transparent);
    unknown.render(&empty, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_NEAR(qAlpha(empty.pixel(13, 13)), 0.15 * 255, 3);
}

TEST(SymbolCatalogueTest, EverySuggestedAndBuiltInIconIsDrawnFromAPictureOfOurOwn)
{
    IconCatalogue catalogue;
    catalogue.load(IconPickerView::defaultSource());
    const QStringList& table = catalogue.symbols();
    EXPECT_GT(table.size(), IconCatalogue::suggestedSymbols().size());
    QStringList wanted = IconCatalogue::suggestedSymbols();
    for (const Scope scope : allScopes()) {
        for (const BuiltInSeed& seed : builtInSeeds(scope))
            wanted.append(seed.icon);
    }
    for (const QString& name : wanted) {
        EXPECT_TRUE(table.contains(name)) << name.toStdString();
        EXPECT_TRUE(QFile::exists(QStringLiteral(":/orvanta/icons/symbols/") + name + QStringLiteral(".svg")))
            << name.toStdString();
    }
    // Tinting paints every drawn pixel, so the check of a filled circle is a
    // hole, not white that would vanish.
    const QImage check = Styles::tintedSymbol(QStringLiteral("checkmark.circle.fill"), Qt::red, 32, 1.0, nullptr)
                             .toImage();
    EXPECT_GT(qAlpha(check.pixel(16, 5)), 200);
    EXPECT_LT(qAlpha(check.pixel(14, 20)), 64);
}

} // namespace
