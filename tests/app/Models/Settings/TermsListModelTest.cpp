/*
 * Checks the model behind an editable list of terms: the rows it shows, its add field, the one row
 * under edit, and what it passes to its owner. Rows go in through setItems, and the user's changes
 * come out through callbacks that carry a text, an id or both. Most tests build the model with
 * callbacks that record into the fixture and then look at the model's state and the recorded
 * calls. The last test connects it to a real ignore list instead, so a change travels out by
 * callback and returns as new rows by signal.
 */
#include "Models/Settings/TermsListModel.h"
#include "Models/Settings/TermList.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// What the page receives from the editor.
struct Calls {
    // Entries are kept in call order, so a test can check the order and number of calls as well as
    // their content.
    QStringList added;
    QList<std::pair<QUuid, QString>> updated;
    QList<QUuid> removed;
    QList<QUuid> duplicated;
    int deletedAll = 0;
};

// Each call makes a new random id, so two rows with the same text are still different entries.
// Tests refer to a row by the id of the object they passed in.
EditableTermsListItem row(const char* text)
{
    return {QUuid::createUuid(), QString::fromUtf8(text)};
}

// The callbacks hold a pointer to the fixture and write into its calls member, so a model must not
// outlive the fixture. The models here are locals of the test bodies and are gone before it.
class TermsEditor : public ::testing::Test {
protected:
    // With optional set to false, onDuplicate and onDeleteAll stay empty, as for a page that does
    // not support them. The other three callbacks are always set.
    std::unique_ptr<TermsListModel> make(TermsListModel::Options options = {true, true, true}, bool optional = true)
    {
        TermsListModel::Callbacks callbacks;
        callbacks.onAdd = [this](const QString& text) { calls.added.append(text); };
        callbacks.onUpdate = [this](const QUuid& id, const QString& text) { calls.updated.append({id, text}); };
        callbacks.onRemove = [this](const QUuid& id) { calls.removed.append(id); };
        if (optional) {
            callbacks.onDuplicate = [this](const QUuid& id) { calls.duplicated.append(id); };
            callbacks.onDeleteAll = [this] { ++calls.deletedAll; };
        }
        return std::make_unique<TermsListModel>(TermsListModel::Texts{}, options, callbacks);
    }

    Calls calls;
    // The rows are constant members, so a test can use the same ids for setItems, for edits and
    // for the expected calls.
    const EditableTermsListItem a = row("A");
    const EditableTermsListItem b = row("B");
    const EditableTermsListItem c = row("C");
};

} // namespace

// setItems takes the entries oldest first and the model turns them round, so A, B, C is shown as
// C, B, A. Row numbers therefore do not match positions in the list, which is why the other calls
// go by id.
TEST_F(TermsEditor, ShowsTheNewestEntryFirstWithDividersUnderAllButTheLast)
{
    auto model = make();
    model->setItems({a, b, c});

    // Asserted so that the loop below does not ask for rows that are not there.
    ASSERT_EQ(model->rowCount(), 3);
    QStringList shown;
    QList<bool> dividers;
    for (int r = 0; r < 3; ++r) {
        shown.append(model->index(r).data().toString());
        dividers.append(model->index(r).data(TermsListModel::HasDividerRole).toBool());
    }
    EXPECT_EQ(shown, (QStringList{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")}));
    EXPECT_EQ(dividers, (QList<bool>{true, true, false}));
}

TEST_F(TermsEditor, TheEmptyStateOpensTheAddFieldWithTheFocus)
{
    auto model = make();
    EXPECT_TRUE(model->showsEmptyState());

    model->emptyStateAddPressed();

    EXPECT_TRUE(model->isAddingNewItem());
    EXPECT_FALSE(model->showsEmptyState());
    // There are no rows below the field to be divided from.
    EXPECT_FALSE(model->showsDividerUnderAddField());
    EXPECT_EQ(model->focus(), TermsListModel::Focus::addField);
}

TEST_F(TermsEditor, AFieldThePageOpensTakesTheFocus)
{
    // The list's flag outlives the view: a page shown again opens the field
    // through the binding, and the field must still take the focus.
    auto model = make();
    model->setItems({a});

    // Uses the setter rather than a button press, since that is the way a binding opens the field.
    model->setIsAddingNewItem(true);

    EXPECT_EQ(model->focus(), TermsListModel::Focus::addField);
}

TEST_F(TermsEditor, SubmittingBlankTextKeepsTheFieldOpenAsItIs)
{
    auto model = make();
    model->headerAddPressed();
    model->setNewItem(QStringLiteral("  \n "));
    model->submitNewItem();
    EXPECT_TRUE(calls.added.isEmpty());
    EXPECT_TRUE(model->isAddingNewItem());
    // The text is trimmed to decide whether it is blank, but the draft itself is not touched, so
    // the user's input stays as typed.
    EXPECT_EQ(model->newItem(), QStringLiteral("  \n "));
}

TEST_F(TermsEditor, SubmittingHandsOverTheTrimmedTextAndClosesTheField)
{
    auto model = make();
    model->headerAddPressed();
    model->setNewItem(QStringLiteral("  word \n"));
    // The header button submits an open field.
    model->headerAddPressed();
    EXPECT_EQ(calls.added, QStringList{QStringLiteral("word")});
    EXPECT_FALSE(model->isAddingNewItem());
    // A successful submit also clears the draft; otherwise the old word would be there when the
    // field is next opened.
    EXPECT_EQ(model->newItem(), QString());
    EXPECT_EQ(model->focus(), TermsListModel::Focus::none);
}

TEST_F(TermsEditor, EscapeForgetsTheTypedText)
{
    auto model = make();
    model->headerAddPressed();
    model->setNewItem(QStringLiteral("draft"));
    model->resetAddState();
    // Pressing the button on an open field submits it, so the empty list of added texts also shows
    // that the draft was not sent on this second press.
    model->headerAddPressed();
    EXPECT_EQ(model->newItem(), QString());
    EXPECT_TRUE(calls.added.isEmpty());
}

// Unlike adding, an edit is neither trimmed nor checked for blank text here: the empty string
// reaches the callback. It is up to the receiver to refuse it, as IgnoreList::updateItem does by
// leaving the entry unchanged.
TEST_F(TermsEditor, CommittingAnEditHandsOverTheTextAsTyped)
{
    auto model = make();
    model->setItems({a, b});
    model->beginEdit(b.id);
    EXPECT_EQ(model->editingText(), QStringLiteral("B"));
    EXPECT_TRUE(model->indexOf(b.id).data(TermsListModel::IsEditingRole).toBool());

    model->setEditingText(QString());
    model->commitEdit();

    ASSERT_EQ(calls.updated.size(), 1);
    EXPECT_EQ(calls.updated.at(0), std::make_pair(b.id, QString()));
    EXPECT_FALSE(model->editingItemId().has_value());
}

// There is one edit at a time. Beginning the second replaces the id and the text of the first
// without calling onUpdate, while the add field has its own state and stays open.
TEST_F(TermsEditor, StartingAnotherEditDropsTheFirstUnsavedAndLeavesTheAddFieldOpen)
{
    auto model = make();
    model->setItems({a, b});
    model->headerAddPressed();
    model->beginEdit(a.id);
    model->setEditingText(QStringLiteral("changed"));
    model->beginEdit(b.id);
    EXPECT_EQ(model->editingItemId(), b.id);
    EXPECT_EQ(model->editingText(), QStringLiteral("B"));
    EXPECT_TRUE(model->isAddingNewItem());
    EXPECT_TRUE(calls.updated.isEmpty());
}

TEST_F(TermsEditor, DeletingTheRowUnderEditEndsTheEditAndAnotherRowDoesNot)
{
    auto model = make();
    model->setItems({a, b});
    model->beginEdit(a.id);
    // Removing another row must leave the edit alone, so the edit has to be tracked by id; a row
    // number would shift when a row goes away.
    model->removeItem(b.id);
    EXPECT_EQ(model->editingItemId(), a.id);
    model->removeItem(a.id);
    EXPECT_FALSE(model->editingItemId().has_value());
    EXPECT_EQ(calls.removed, (QList<QUuid>{b.id, a.id}));
}

TEST_F(TermsEditor, DeleteAllIsOfferedOnlyWithEntriesTheSwitchAndACallback)
{
    auto model = make();
    EXPECT_FALSE(model->showsDeleteAll());
    model->setItems({a});
    EXPECT_TRUE(model->showsDeleteAll());
    EXPECT_FALSE(make({false, true, false})->showsDeleteAll());

    // The switches are all on here, so the missing callbacks alone must hide both actions.
    // Otherwise the page would offer something that does nothing.
    auto withoutCallback = make({true, true, true}, false);
    withoutCallback->setItems({a});
    EXPECT_FALSE(withoutCallback->showsDeleteAll());
    EXPECT_FALSE(withoutCallback->offersDuplicate());
}

TEST_F(TermsEditor, DeleteAllClosesBothFields)
{
    auto model = make();
    model->setItems({a, b});
    model->headerAddPressed();
    model->beginEdit(a.id);
    model->deleteAll();
    EXPECT_EQ(calls.deletedAll, 1);
    EXPECT_FALSE(model->isAddingNewItem());
    EXPECT_FALSE(model->editingItemId().has_value());
}

// Both models record into the same fixture member, so the one with the switch off is checked
// first, while the list is still empty. Neither has rows, which shows that duplicateItem passes
// the id on without looking for its row.
TEST_F(TermsEditor, DuplicateFollowsTheSwitch)
{
    auto off = make({true, false, true});
    off->duplicateItem(a.id);
    EXPECT_TRUE(calls.duplicated.isEmpty());
    auto on = make();
    on->duplicateItem(a.id);
    EXPECT_EQ(calls.duplicated, QList<QUuid>{a.id});
}

// A page wires the editor to a term list: rows from the list, changes back
// by id, and the adding flag both ways.
TEST_F(TermsEditor, DrivesATermListThroughAPage)
{
    // The store comes first, then the list that uses it, then the model, so that they are
    // destroyed in the opposite order.
    auto store = SettingsStore::inMemory();
    SettingsSections::IgnoreList list(*store);
    std::unique_ptr<TermsListModel> model;
    const auto rows = [&] {
        QList<EditableTermsListItem> result;
        for (const auto& item : list.items())
            result.append({item.id, item.text});
        return result;
    };
    // The model names an entry by id and the list by position. The position is looked up at the
    // moment of each call because adding and removing can shift it; -1 means that the entry is no
    // longer there.
    const auto positionOf = [&](const QUuid& id) -> qint64 {
        const auto items = list.items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).id == id)
                return i;
        }
        return -1;
    };
    TermsListModel::Callbacks callbacks;
    callbacks.onAdd = [&](const QString& text) { list.addItem(text); };
    callbacks.onUpdate = [&](const QUuid& id, const QString& text) {
        // An id that has gone from the list makes the call do nothing.
        if (const qint64 at = positionOf(id); at >= 0)
            list.updateItem(at, text);
    };
    callbacks.onRemove = [&](const QUuid& id) {
        if (const qint64 at = positionOf(id); at >= 0)
            list.removeItem(at);
    };
    model = std::make_unique<TermsListModel>(TermsListModel::Texts{}, TermsListModel::Options{}, callbacks);
    // The way changes come back to the view: each change to the list replaces all the model's
    // rows. The model is the context object, so the connection ends when it is destroyed.
    QObject::connect(&list, &SettingsSections::IgnoreList::itemsChanged, model.get(), [&] { model->setItems(rows()); });
    QObject::connect(model.get(), &TermsListModel::isAddingNewItemChanged, &list,
        [&] { list.setIsAddingNewItem(model->isAddingNewItem()); });

    model->headerAddPressed();
    EXPECT_TRUE(list.isAddingNewItem());
    model->setNewItem(QStringLiteral(" um "));
    model->submitNewItem();
    // The second round submits "UM", which the list refuses as a duplicate of "um". The model
    // still closes its field, since it only hands the text over and is not told of the refusal,
    // and the row count stays at 1.
    model->headerAddPressed();
    model->setNewItem(QStringLiteral("UM"));
    model->submitNewItem();

    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_FALSE(list.isAddingNewItem());
    const QUuid id = model->index(0).data(TermsListModel::IdRole).toUuid();
    model->beginEdit(id);
    model->setEditingText(QStringLiteral("uh"));
    model->commitEdit();
    EXPECT_EQ(list.items().at(0).text, QStringLiteral("uh"));
    // The removal goes out by id through onRemove, the list drops the entry and signals, and the
    // model receives an empty set of rows. The empty state shows because the add field is closed
    // as well.
    model->removeItem(id);
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->showsEmptyState());
}
