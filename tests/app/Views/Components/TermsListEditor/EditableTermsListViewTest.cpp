/*
 * Drives an editor for a list of words through its widgets and checks what reaches the model's
 * callbacks. The fixture joins a TermsListModel to a view, and its callbacks write into plain
 * members that the tests read afterwards. Nothing in the callbacks feeds an add, update or removal
 * back into the items, so a test sets the rows itself with setItems(). Widgets are found by object
 * name, while row buttons are reached by clicking a point in the row.
 */
#include "Views/Components/TermsListEditor/EditableTermsListView.h"
#include "Models/Settings/TermsListModel.h"
#include "Views/Components/TermsListEditor/TermsListRowDelegate.h"

#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class TermsListEditorView : public ::testing::Test {
protected:
    TermsListEditorView()
    {
        TermsListModel::Callbacks callbacks;
        callbacks.onAdd = [this](const QString& text) { added.append(text); };
        callbacks.onUpdate = [this](const QUuid& id, const QString& text) { updated.append({id, text}); };
        callbacks.onRemove = [this](const QUuid& id) { removed.append(id); };
        callbacks.onDeleteAll = [this] { ++deletedAll; };
        model = std::make_unique<TermsListModel>(
            TermsListModel::Texts{QStringLiteral("Add a word"), QStringLiteral("Edit the word"),
                QStringLiteral("No words yet"), QStringLiteral("Add Word"), QStringLiteral("Save"),
                QStringLiteral("Words listed here are left out.")},
            TermsListModel::Options{false, false, true}, callbacks);
        view = std::make_unique<Views::EditableTermsListView>(model.get(), QIcon());
        view->resize(480, 400);
        view->show();
    }

    // Gives null when no descendant has both this name and this type.
    template <typename T> T* child(const char* name) const { return view->findChild<T*>(QString::fromLatin1(name)); }

    // A left click inside a row, at a point of the row's rectangle.
    void clickRow(int row, QPoint (*where)(const QRect&))
    {
        QListView* list = view->listView();
        const QRect rect = list->visualRect(model->index(row));
        // visualRect() is in viewport coordinates, so the click has to go to the viewport and not
        // to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, where(rect));
    }

    QStringList added;
    QList<std::pair<QUuid, QString>> updated;
    QList<QUuid> removed;
    int deletedAll = 0;
    // Declared before the view, which works on a raw pointer to it, so that the view is destroyed
    // first.
    std::unique_ptr<TermsListModel> model;
    std::unique_ptr<Views::EditableTermsListView> view;
    const EditableTermsListItem a{QUuid::createUuid(), QStringLiteral("alpha")};
    const EditableTermsListItem b{QUuid::createUuid(), QStringLiteral("beta")};
};

// Takes the point from the delegate's own geometry, so the click follows the button if the row
// layout changes. A plain function, as clickRow() takes a function pointer.
QPoint deleteButton(const QRect& row)
{
    return Views::TermsListRowDelegate::deleteButtonRect(row).center();
}

QPoint editButton(const QRect& row)
{
    return Views::TermsListRowDelegate::editButtonRect(row).center();
}

} // namespace

TEST_F(TermsListEditorView, AnEmptyListShowsTheEmptyStateUntilTheFieldIsOpened)
{
    auto* addButton = child<QPushButton>("EditableTermsListAddButton");
    auto* field = child<QLineEdit>("EditableTermsListAddField");
    ASSERT_TRUE(addButton && field);
    EXPECT_TRUE(addButton->isVisible());
    EXPECT_FALSE(field->isVisible());
    // There is nothing to delete in an empty list; the button appears once setItems() has brought
    // a row.
    EXPECT_FALSE(child<QPushButton>("EditableTermsListDeleteAllButton")->isVisible());

    QTest::mouseClick(addButton, Qt::LeftButton);

    EXPECT_TRUE(field->isVisible());
    EXPECT_FALSE(addButton->isVisible());
    // The placeholder is the first of the texts the fixture gives to the model.
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Add a word"));
}

TEST_F(TermsListEditorView, TypingAndReturnAddsTheTrimmedWordAndEscapeForgetsIt)
{
    // While the field is closed this button opens it and adds nothing, which is why the list below
    // holds just the one word.
    QTest::mouseClick(child<QToolButton>("EditableTermsListSubmitButton"), Qt::LeftButton);
    auto* field = child<QLineEdit>("EditableTermsListAddField");
    QTest::keyClicks(field, QStringLiteral("  word "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(added, QStringList{QStringLiteral("word")});
    EXPECT_FALSE(field->isVisible());

    QTest::mouseClick(child<QToolButton>("EditableTermsListSubmitButton"), Qt::LeftButton);
    QTest::keyClicks(field, QStringLiteral("draft"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    // Escape must also empty the field, or the draft would be there again at the next opening.
    EXPECT_EQ(field->text(), QString());
    EXPECT_EQ(added.size(), 1);
}

TEST_F(TermsListEditorView, TheRowButtonsEditAndRemoveByTheRowsId)
{
    model->setItems({a, b});
    EXPECT_TRUE(child<QPushButton>("EditableTermsListDeleteAllButton")->isVisible());

    // Newest first: row 0 is beta.
    clickRow(0, editButton);
    // The edit field is a widget set on the row's index. It exists only while that row is being
    // edited, so the same call gives null after Return.
    auto* editor = qobject_cast<QLineEdit*>(view->listView()->indexWidget(model->index(0)));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("beta"));
    // Cleared first, so that the result does not depend on the cursor or selection the editor
    // opens with.
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("gamma"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated.at(0), std::make_pair(b.id, QStringLiteral("gamma")));
    EXPECT_EQ(view->listView()->indexWidget(model->index(0)), nullptr);

    // With the newest item first, row 1 is alpha although it was passed first. Getting a.id back
    // shows that the row is translated to an id and its number is not used as a position in the
    // given list.
    clickRow(1, deleteButton);
    EXPECT_EQ(removed, QList<QUuid>{a.id});
}

TEST_F(TermsListEditorView, EscapeInTheEditFieldEndsTheEditWithoutAnUpdate)
{
    model->setItems({a});
    clickRow(0, editButton);
    auto* editor = qobject_cast<QLineEdit*>(view->listView()->indexWidget(model->index(0)));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_TRUE(updated.isEmpty());
    // The model keeps track of which item is being edited, so ending the edit has to clear it
    // there as well as in the view.
    EXPECT_FALSE(model->editingItemId().has_value());
}

TEST_F(TermsListEditorView, DeleteAllClosesTheFieldsAfterTheCallback)
{
    model->setItems({a});
    // Opens the add field, so that Delete All has something to close.
    QTest::mouseClick(child<QToolButton>("EditableTermsListSubmitButton"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>("EditableTermsListDeleteAllButton"), Qt::LeftButton);
    EXPECT_EQ(deletedAll, 1);
    // The callback only counts and leaves the item in place, so the field closes because of the
    // press and not because the list became empty.
    EXPECT_FALSE(child<QLineEdit>("EditableTermsListAddField")->isVisible());
}
