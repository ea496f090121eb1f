/*
 * Drives the find-and-replace page the way its view would, through focus changes, typed texts and
 * Return or Escape, and checks the result in the rows, the page's state and the stored JSON. Page,
 * settings section and in-memory store are stacked on each other: the page edits through the
 * section, and the section's pairs end up in the store. Tests compare the rows, newest first, with
 * the stored order, oldest first. Usage reports are recorded on the side to show which additions
 * counted.
 */
#include "../Settings/UsageRecorder.h"

#include "Models/Settings/FindAndReplace.h"
#include "Screens/Settings/Models/FindAndReplacePage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Focus = FindAndReplacePage::Focus;

// Each test gets a fresh store, section and page, so no pair or typed text carries over from one
// test to the next.
class FindAndReplacePageTest : public ::testing::Test {
protected:
    // The finds as the rows show them, top first.
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < page->rowCount(); ++row)
            texts.append(page->index(row).data(FindAndReplacePage::OriginalRole).toString());
        return texts;
    }

    // The stored pairs, in stored order, as "find>replacement".
    QStringList stored() const
    {
        QStringList pairs;
        // A key that was never written reads as an empty array, so a new store and one holding
        // "[]" both give an empty list here. Tests that care about the difference ask the store
        // directly.
        const QJsonArray array = QJsonDocument::fromJson(store->dataValue("findReplace.items").value_or("[]")).array();
        for (const QJsonValue& pair : array)
            pairs.append(pair["original"].toString() + ">" + pair["replacement"].toString());
        return pairs;
    }

    // The add row as a user fills it: open, type, Return, type, Return.
    void add(const QString& find, const QString& replacement)
    {
        // The order matters: Return in the Find field moves the focus on, and Return in the
        // Replace field submits the pair and closes the row.
        page->openAddRow();
        page->setNewOriginal(find);
        page->returnInAddOriginal();
        page->setNewReplacement(replacement);
        page->returnInAddReplacement();
    }

    // Compares the exact text, case included, and gives a null id when no pair has it. Ids are
    // looked up again by the current text because tests rename pairs as they go.
    QUuid idOf(const QString& find) const
    {
        for (const ReplacementPair& pair : page->pairs()) {
            if (pair.original == find)
                return pair.id;
        }
        return {};
    }

    UsageRecorder usage;
    // Declared before the section that refers to it, and the section before the page. Members are
    // destroyed in reverse, so the page goes first and the store outlives both of its users.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    SettingsSections::FindAndReplace section{*store};
    std::unique_ptr<FindAndReplacePage> page = std::make_unique<FindAndReplacePage>(section);
};

TEST_F(FindAndReplacePageTest, NewestShowsOnTopWhileTheStoredOrderIsTheOrderOfAdding)
{
    EXPECT_TRUE(page->showsEmptyState());
    EXPECT_FALSE(page->showsDeleteAll());

    page->openAddRow();
    EXPECT_TRUE(section.isAddingNewItem());
    EXPECT_FALSE(page->showsEmptyState());
    EXPECT_FALSE(page->showsDividerUnderAddRow()) << "no pair under the add row yet";
    EXPECT_EQ(page->focus(), Focus::addOriginal);
    // The blanks here and the line break below are trimmed on submit: "  apple " and "x\n" are
    // stored as "apple>x".
    page->setNewOriginal(QStringLiteral("  apple "));
    page->returnInAddOriginal();
    EXPECT_EQ(page->focus(), Focus::addReplacement);
    page->setNewReplacement(QStringLiteral("x\n"));
    page->returnInAddReplacement();
    EXPECT_FALSE(section.isAddingNewItem());
    EXPECT_EQ(page->newOriginal(), QString());
    EXPECT_EQ(page->focus(), Focus::none);

    add(QStringLiteral("pear"), QStringLiteral("y"));
    // The same two pairs seen from both sides: "pear" was added last, so it is the first row but
    // the last stored entry.
    EXPECT_EQ(rows(), (QStringList{"pear", "apple"}));
    EXPECT_EQ(stored(), (QStringList{"apple>x", "pear>y"}));
    // The divider belongs to the row above it, so with two rows row 0 has one and row 1 does not.
    EXPECT_TRUE(page->index(0).data(FindAndReplacePage::HasDividerRole).toBool());
    EXPECT_FALSE(page->index(1).data(FindAndReplacePage::HasDividerRole).toBool()) << "the bottom row has none";
    EXPECT_TRUE(page->showsDeleteAll());
    const UsageReport added{QStringLiteral("App_Settings_findReplace_added"), {}};
    // One report for each pair added, with no parameters: neither the find nor the replacement
    // text is part of it.
    EXPECT_EQ(usage.reports(), (QList<UsageReport>{added, added}));

    // With pairs already listed, the open add row now needs a divider to set it off from them,
    // unlike the first time it was opened.
    page->openAddRow();
    EXPECT_TRUE(page->showsDividerUnderAddRow());
}

TEST_F(FindAndReplacePageTest, EmptyAndBlankFindTexts)
{
    page->openAddRow();
    // Return in an empty Find field keeps the focus; in the Replace field
    // it does nothing at all.
    page->returnInAddOriginal();
    EXPECT_EQ(page->focus(), Focus::addOriginal);
    page->setNewReplacement(QStringLiteral("y"));
    // A Find text that is truly empty blocks the submit: the row stays open and the typed
    // replacement survives.
    page->returnInAddReplacement();
    EXPECT_TRUE(section.isAddingNewItem());
    EXPECT_EQ(page->newReplacement(), QStringLiteral("y"));

    // Spaces only: the row empties and closes, nothing is stored.
    page->setNewOriginal(QStringLiteral("   "));
    page->returnInAddOriginal();
    EXPECT_EQ(page->focus(), Focus::addReplacement);
    page->returnInAddReplacement();
    EXPECT_FALSE(section.isAddingNewItem());
    EXPECT_EQ(page->newOriginal(), QString());
    EXPECT_EQ(page->newReplacement(), QString());
    // The key must be missing altogether. An empty array would mean that the refused pair had
    // still caused a write.
    EXPECT_FALSE(store->contains(QStringLiteral("findReplace.items")));
    EXPECT_TRUE(usage.reports().isEmpty());
}

TEST_F(FindAndReplacePageTest, LetterCaseOfARepeatedFindFollowsTheSwitch)
{
    struct Case {
        bool caseSensitive;
        QStringList expected;
    };
    // With the switch off, "Apple" repeats "apple" and is refused, which leaves one pair. With it
    // on, the two differ, and "Apple" is stored with an empty replacement, written "Apple>" here.
    for (const Case& c : {Case{false, {"apple>x"}}, Case{true, {"apple>x", "Apple>"}}}) {
        // Clears the pairs of the previous round, which would otherwise make "apple" itself a
        // repeat.
        page->deleteAll();
        page->setCaseSensitive(c.caseSensitive);
        EXPECT_EQ(store->boolValue(QStringLiteral("findReplace.caseSensitive")), c.caseSensitive);
        add(QStringLiteral("apple"), QStringLiteral("x"));
        add(QStringLiteral("Apple"), QString());
        EXPECT_EQ(stored(), c.expected) << "case sensitive: " << c.caseSensitive;
        EXPECT_FALSE(section.isAddingNewItem()) << "a refused pair still closes the row";
    }
    // The empty replacement is kept as such.
    EXPECT_EQ(page->index(0).data(FindAndReplacePage::ReplacementRole).toString(), QString());
}

TEST_F(FindAndReplacePageTest, EditingOntoAnotherFindKeepsBothAndDuplicatesAreAddedOnce)
{
    add(QStringLiteral("apple"), QStringLiteral("x"));
    add(QStringLiteral("pear"), QStringLiteral("y"));

    page->beginEdit(idOf("pear"));
    EXPECT_EQ(page->editingOriginal(), QStringLiteral("pear"));
    EXPECT_EQ(page->editingReplacement(), QStringLiteral("y"));
    EXPECT_EQ(page->focus(), Focus::editOriginal);
    EXPECT_TRUE(page->index(0).data(FindAndReplacePage::IsEditingRole).toBool());
    // Differs from the stored "apple" only in case, which counts as the same find while the switch
    // is at its default. The edit is therefore refused and "pear" keeps both of its texts.
    page->setEditingOriginal(QStringLiteral("APPLE"));
    page->returnInEditOriginal();
    EXPECT_EQ(page->focus(), Focus::editReplacement);
    page->returnInEditReplacement();
    EXPECT_EQ(stored(), (QStringList{"apple>x", "pear>y"}));
    EXPECT_EQ(page->editingItemId(), std::nullopt) << "a refused edit still ends edit mode";
    EXPECT_EQ(page->focus(), Focus::none);

    // Its own text in another case, and an edit that goes through.
    page->beginEdit(idOf("pear"));
    // A pair does not clash with itself, so changing only the case of its own find is accepted.
    // The text is trimmed as in the add row, and the pair keeps its place in the stored order.
    page->setEditingOriginal(QStringLiteral(" Pear "));
    page->setEditingReplacement(QStringLiteral("z"));
    page->returnInEditReplacement();
    EXPECT_EQ(stored(), (QStringList{"apple>x", "Pear>z"}));

    // Drops the reports of the two additions, so that the count at the end covers the duplicates
    // alone.
    usage.clear();
    page->duplicate(idOf("apple"));
    // The second copy would again be named "apple (Copy)", which now exists, so it is refused and
    // sends no report.
    page->duplicate(idOf("apple"));
    EXPECT_EQ(stored(), (QStringList{"apple>x", "Pear>z", "apple (Copy)>x"}));
    EXPECT_EQ(rows().first(), QStringLiteral("apple (Copy)"));
    EXPECT_EQ(usage.reports().size(), 1);
}

TEST_F(FindAndReplacePageTest, EditModeEndsWithoutSavingOnEscapeOtherRowsOrDeletion)
{
    add(QStringLiteral("apple"), QStringLiteral("x"));
    add(QStringLiteral("pear"), QStringLiteral("y"));

    page->beginEdit(idOf("apple"));
    page->setEditingOriginal(QStringLiteral("plum"));
    page->escapeEditRow();
    EXPECT_EQ(page->editingItemId(), std::nullopt);
    EXPECT_EQ(stored(), (QStringList{"apple>x", "pear>y"}));

    // Edit on another row moves edit mode and drops what was typed; Edit on
    // the same row reloads the stored texts.
    page->beginEdit(idOf("apple"));
    page->setEditingOriginal(QStringLiteral("plum"));
    page->beginEdit(idOf("pear"));
    EXPECT_EQ(page->editingItemId(), idOf("pear"));
    // Row 1 is "apple", the older pair. It must have left edit mode when "pear" entered it, as one
    // row at most is edited at a time.
    EXPECT_FALSE(page->index(1).data(FindAndReplacePage::IsEditingRole).toBool());
    page->setEditingOriginal(QStringLiteral("plum"));
    page->beginEdit(idOf("pear"));
    EXPECT_EQ(page->editingOriginal(), QStringLiteral("pear"));

    // An empty Find text keeps the row in edit mode.
    page->setEditingOriginal(QString());
    page->returnInEditReplacement();
    EXPECT_EQ(page->editingItemId(), idOf("pear"));

    // Removing the row being edited has to end edit mode too, or the page would hold the id of a
    // pair that is gone.
    page->remove(idOf("pear"));
    EXPECT_EQ(page->editingItemId(), std::nullopt);
    EXPECT_EQ(stored(), QStringList{"apple>x"});
}

TEST_F(FindAndReplacePageTest, EscapeKeepsTheTypedTextsAndDeleteAllForgetsEverything)
{
    add(QStringLiteral("apple"), QStringLiteral("x"));
    page->openAddRow();
    page->setNewOriginal(QStringLiteral("pea"));
    page->setNewReplacement(QStringLiteral("p"));
    page->escapeAddRow();
    EXPECT_FALSE(section.isAddingNewItem());
    EXPECT_EQ(page->focus(), Focus::none);
    // Reopening brings back the texts left by Escape but starts again in the Find field, whichever
    // field had the focus before.
    page->openAddRow();
    EXPECT_EQ(page->newOriginal(), QStringLiteral("pea"));
    EXPECT_EQ(page->newReplacement(), QStringLiteral("p"));
    EXPECT_EQ(page->focus(), Focus::addOriginal);

    // Sets up the fullest state before deleting: an open add row with typed texts, and another row
    // in edit mode. All of it has to be reset below.
    page->beginEdit(idOf("apple"));
    page->deleteAll();
    // Deleting everything writes an empty array and does not remove the key, unlike the untouched
    // store of a page that never saved a pair.
    EXPECT_EQ(store->dataValue(QStringLiteral("findReplace.items")), QByteArray("[]"));
    EXPECT_EQ(page->rowCount(), 0);
    EXPECT_FALSE(section.isAddingNewItem());
    EXPECT_EQ(page->editingItemId(), std::nullopt);
    EXPECT_EQ(page->newOriginal(), QString());
    EXPECT_EQ(page->editingOriginal(), QString());
    EXPECT_EQ(page->focus(), Focus::none);
    EXPECT_TRUE(page->showsEmptyState());
    EXPECT_FALSE(page->showsDeleteAll());
}

TEST_F(FindAndReplacePageTest, TheOpenAddRowOutlivesThePageButItsTextsDoNot)
{
    page->openAddRow();
    page->setNewOriginal(QStringLiteral("apple"));
    // The new page is built before the old one is destroyed, both on the same section. Whether the
    // add row is open is kept in the section and survives, while the typed texts live in the page
    // and are lost.
    page = std::make_unique<FindAndReplacePage>(section);
    EXPECT_TRUE(page->isAddingNewItem());
    EXPECT_EQ(page->newOriginal(), QString());
    EXPECT_EQ(page->focus(), Focus::addOriginal);

    // A change made elsewhere shows at once.
    section.addItem(QStringLiteral("kiwi"), QString());
    EXPECT_EQ(rows(), QStringList{"kiwi"});
}

} // namespace
