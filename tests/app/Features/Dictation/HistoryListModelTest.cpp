#include "Features/Dictation/Models/HistoryContainer.h"
#include "Features/Dictation/Models/HistoryListModel.h"
#include "Features/Dictation/Models/HistoryStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Dictation::Models::DictationItem;
using Dictation::Models::HistoryContainer;
using Dictation::Models::HistoryListModel;
using Dictation::Models::HistoryStore;
using KeyResult = HistoryListModel::KeyResult;

// A history of three dictations, "Café au lait" the oldest and "third" the
// newest, with the list over it.
class HistoryListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        open();
        for (const QString& text : {QStringLiteral("Café au lait"), QStringLiteral("second"), QStringLiteral("third")})
            add(text);
        list = std::make_unique<HistoryListModel>(*store);
    }

    void open()
    {
        list.reset();
        store.reset();
        container.reset();
        QString error;
        auto opened = HistoryContainer::open(dir.path(), &error);
        ASSERT_TRUE(opened) << error.toStdString();
        container = std::make_unique<HistoryContainer>(std::move(*opened));
        store = std::make_unique<HistoryStore>(*container);
    }

    DictationItem add(const QString& text)
    {
        const DictationItem item{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(1'800'000'000 + ++added * 60), text};
        store->insert(item);
        return item;
    }

    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < list->rowCount(); ++row)
            texts.append(list->index(row).data().toString());
        return texts;
    }

    QString selectedText() const
    {
        const std::optional<int> row = list->selectionRow();
        return row ? list->index(*row).data().toString() : QString();
    }

    QTemporaryDir dir;
    std::unique_ptr<HistoryContainer> container;
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryListModel> list;
    int added = 0;
};

TEST_F(HistoryListTest, OpensOnTheNewestAndASearchWithoutAccentsFindsTheAccentedTextFromTheTop)
{
    EXPECT_EQ(selectedText(), "third");
    list->handleKey(Qt::Key_N, Qt::ControlModifier);
    list->handleKey(Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(selectedText(), "Café au lait");

    list->setSearchTerm(QStringLiteral("cafe"));
    EXPECT_EQ(rows(), QStringList{"Café au lait"});
    EXPECT_EQ(list->selectedIndex(), 0);
    EXPECT_EQ(list->textToInsert(), QStringLiteral("Café au lait"));

    list->setSearchTerm(QStringLiteral("IRD"));
    EXPECT_EQ(rows(), QStringList{"third"});
    EXPECT_EQ(selectedText(), "third");
}

TEST_F(HistoryListTest, KeysMoveWithinTheListAndOnlyReturnInserts)
{
    struct Case {
        const char* name;
        int startIndex;
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyResult result;
        const char* selected;
    };
    const Case cases[] = {
        {"Ctrl+N on the last stays", 2, Qt::Key_N, Qt::ControlModifier, KeyResult::handled, "Café au lait"},
        {"Ctrl+P on the first stays", 0, Qt::Key_P, Qt::ControlModifier, KeyResult::handled, "third"},
        {"Ctrl+Shift+N still moves", 0, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier, KeyResult::handled,
            "second"},
        {"Ctrl+P moves up", 1, Qt::Key_P, Qt::ControlModifier, KeyResult::handled, "third"},
        {"Return inserts", 1, Qt::Key_Return, Qt::NoModifier, KeyResult::insert, "second"},
        {"the keypad's Enter inserts", 1, Qt::Key_Enter, Qt::KeypadModifier, KeyResult::insert, "second"},
        {"Shift+Return is the field's", 1, Qt::Key_Return, Qt::ShiftModifier, KeyResult::notHandled, "second"},
        {"Ctrl+Return is not ours", 1, Qt::Key_Return, Qt::ControlModifier, KeyResult::notHandled, "second"},
        {"Down is the field's", 1, Qt::Key_Down, Qt::NoModifier, KeyResult::notHandled, "second"},
        {"N is typed", 1, Qt::Key_N, Qt::NoModifier, KeyResult::notHandled, "second"},
        {"Alt+N is not ours", 1, Qt::Key_N, Qt::AltModifier, KeyResult::notHandled, "second"},
    };
    for (const Case& c : cases) {
        list->setSelectedIndex(c.startIndex);
        EXPECT_EQ(list->handleKey(c.key, c.modifiers), c.result) << c.name;
        EXPECT_EQ(selectedText(), c.selected) << c.name;
    }
}

TEST_F(HistoryListTest, ReturnOverAnEmptyListIsConsumedAndInsertsNothing)
{
    list->setSearchTerm(QStringLiteral("nothing like it"));
    ASSERT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->handleKey(Qt::Key_Return, Qt::NoModifier), KeyResult::handled);
    EXPECT_FALSE(list->textToInsert());
}

TEST_F(HistoryListTest, AfterClearingTheStaleSelectionInsertsNothingAndNothingComesBack)
{
    ASSERT_TRUE(list->selection());
    list->clearHistory();
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(list->handleKey(Qt::Key_Return, Qt::NoModifier), KeyResult::handled);
    EXPECT_FALSE(list->textToInsert());

    open();
    list = std::make_unique<HistoryListModel>(*store);
    EXPECT_EQ(list->rowCount(), 0);
}

TEST_F(HistoryListTest, DeletingTheSelectedLastItemSelectsTheNewLast)
{
    list->setSelectedIndex(2);
    ASSERT_EQ(selectedText(), "Café au lait");
    list->deleteItem(*list->selection());
    EXPECT_EQ(rows(), (QStringList{"third", "second"}));
    EXPECT_EQ(list->selectedIndex(), 1);
    EXPECT_EQ(selectedText(), "second");
}

TEST_F(HistoryListTest, ADictationSavedWhileOpenComesOnTopAndTheSelectionStays)
{
    list->setSelectedIndex(1);
    add(QStringLiteral("just now"));
    EXPECT_EQ(rows(), (QStringList{"just now", "third", "second", "Café au lait"}));
    EXPECT_EQ(list->selectedIndex(), 1);
}

TEST_F(HistoryListTest, ASecondCopyTakesTheConfirmationAndTheFirstExpiryLeavesIt)
{
    const QUuid newest = list->index(0).data(HistoryListModel::IdRole).toUuid();
    const QUuid oldest = list->index(2).data(HistoryListModel::IdRole).toUuid();
    const auto copied = [this](int row) { return list->index(row).data(HistoryListModel::CopiedRole).toBool(); };

    list->markCopied(newest);
    list->markCopied(oldest);
    EXPECT_FALSE(copied(0));
    EXPECT_TRUE(copied(2));
    list->copyExpired(newest);
    EXPECT_TRUE(copied(2));
    list->copyExpired(oldest);
    EXPECT_FALSE(copied(2));
}

TEST(HistoryDateLine, TimeUpToADayThenWeekdayUpToAWeekThenTheDate)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime now(QDate(2026, 12, 18), QTime(12, 0));
    struct Case {
        const char* name;
        qint64 secondsAgo;
        QString expected;
    };
    const Case cases[] = {
        {"a minute", 60, QStringLiteral("11:59 AM")},
        {"23 hours", 23 * 3600, QStringLiteral("1:00 PM")},
        {"just under 24 hours", 24 * 3600 - 1, QStringLiteral("12:00 PM")},
        {"24 hours", 24 * 3600, QStringLiteral("Thu, 12:00 PM")},
        {"6 days 23 hours", 7 * 86400 - 3600, QStringLiteral("Fri, 1:00 PM")},
        {"7 days", 7 * 86400, QStringLiteral("Dec 11, 2026")},
        {"a year", 365 * 86400, QStringLiteral("Dec 18, 2025")},
    };
    for (const Case& c : cases) {
        // The locale's own spaces may be narrow ones.
        QString text = HistoryListModel::dateText(now.addSecs(-c.secondsAgo), now, english);
        text.replace(QChar(0x202f), QLatin1Char(' '));
        EXPECT_EQ(text, c.expected) << c.name;
    }
}

} // namespace
