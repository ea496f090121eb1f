/*
 * Checks the ignore list's page, which is a general term-list model set up by a factory with this
 * page's own texts and tied to the stored list. Requests made on the model must come out as
 * operations on the list, and changes made on the list must show in the model. The tests compare
 * the list's stored order with the model's rows, which put the newest first.
 */
#include "Models/Settings/TermList.h"
#include "Models/Settings/TermsListModel.h"
#include "Screens/Settings/Models/IgnoreListPage.h"

#include <gtest/gtest.h>

namespace {

class IgnoreListPageTest : public ::testing::Test {
protected:
    QStringList stored() const
    {
        QStringList texts;
        for (const TermListItem& item : list.items())
            texts.append(item.text);
        return texts;
    }

    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    SettingsSections::IgnoreList list{*store};
    // Passed to the factory as the owner, since the fixture never deletes the model itself. It is
    // declared after the list, so its children are destroyed while the list still exists.
    QObject owner;
    TermsListModel* model = IgnoreListPage::makeModel(list, &owner);
};

TEST_F(IgnoreListPageTest, AnEmptyListShowsThePagesOwnTexts)
{
    EXPECT_TRUE(model->showsEmptyState());
    const TermsListModel::Texts& texts = model->texts();
    EXPECT_EQ(texts.emptyStateTitle, "No segments in Ignore list");
    EXPECT_EQ(texts.addButtonTitle, "Add Segment");
    EXPECT_EQ(texts.inputPlaceholder, "Type segment text here");
    EXPECT_EQ(texts.editPlaceholder, "Edit item");
    EXPECT_EQ(texts.footerText, "Segments to be automatically removed from transcripts");
    EXPECT_FALSE(model->showsDeleteAll());
    EXPECT_TRUE(model->offersDuplicate());
}

TEST_F(IgnoreListPageTest, TheEditorsRequestsBecomeTheListsOperations)
{
    // The open flag is the list's, both ways.
    model->emptyStateAddPressed();
    EXPECT_TRUE(list.isAddingNewItem());
    model->setNewItem(QStringLiteral("  Thanks for watching \n"));
    model->submitNewItem();
    EXPECT_FALSE(list.isAddingNewItem());
    // Opened from the list's side this time, to show that the model follows the flag as well as
    // setting it.
    list.setIsAddingNewItem(true);
    EXPECT_TRUE(model->isAddingNewItem());
    // Repeats the stored text in another case, so it is refused and only "Subscribe" joins the
    // list.
    model->setNewItem(QStringLiteral("THANKS FOR WATCHING"));
    model->submitNewItem();
    list.addItem(QStringLiteral("Subscribe"));
    EXPECT_EQ(stored(), (QStringList{"Thanks for watching", "Subscribe"}));
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->index(0).data().toString(), "Subscribe") << "the editor follows the list";

    const QUuid thanks = list.items().at(0).id;
    model->beginEdit(thanks);
    // Clashes with the other item when case is ignored, so the commit leaves both items as they
    // were.
    model->setEditingText(QStringLiteral("subscribe"));
    model->commitEdit();
    EXPECT_EQ(stored(), (QStringList{"Thanks for watching", "Subscribe"}));
    model->beginEdit(thanks);
    model->setEditingText(QStringLiteral("Thank you"));
    model->commitEdit();
    EXPECT_EQ(stored(), (QStringList{"Thank you", "Subscribe"}));
    // An edit changes the text in place: the item keeps its id and its position.
    EXPECT_EQ(list.items().at(0).id, thanks);

    model->duplicateItem(thanks);
    // The copy's name is already taken the second time, so only one "Thank you (Copy)" is stored.
    model->duplicateItem(thanks);
    EXPECT_EQ(stored(), (QStringList{"Thank you", "Subscribe", "Thank you (Copy)"}));

    model->removeItem(list.items().at(1).id);
    EXPECT_EQ(stored(), (QStringList{"Thank you", "Thank you (Copy)"}));

    EXPECT_TRUE(model->showsDeleteAll());
    model->deleteAll();
    EXPECT_EQ(store->dataValue(QStringLiteral("ignoreList.items")), QByteArray("[]"));
    EXPECT_TRUE(model->showsEmptyState());
    // The list must still accept items after being emptied.
    list.addItem(QStringLiteral("again"));
    EXPECT_EQ(stored(), QStringList{"again"});
}

} // namespace
