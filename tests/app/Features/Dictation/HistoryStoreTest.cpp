#include "Features/Dictation/Models/HistoryContainer.h"
#include "Features/Dictation/Models/HistoryStore.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Dictation::Models::DictationItem;
using Dictation::Models::HistoryContainer;
using Dictation::Models::HistoryStore;

class DictationHistory : public ::testing::Test {
protected:
    void SetUp() override { reopen(); }

    void reopen()
    {
        store.reset();
        container.reset();
        QString error;
        auto opened = HistoryContainer::open(dir.path(), &error);
        ASSERT_TRUE(opened) << error.toStdString();
        container = std::make_unique<HistoryContainer>(std::move(*opened));
        store = std::make_unique<HistoryStore>(*container);
    }

    static DictationItem at(const QString& text, qint64 secondsSinceEpoch)
    {
        return DictationItem{QUuid::createUuid(), QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC), text};
    }

    QStringList texts(const QString& search = {}) const
    {
        QStringList result;
        for (const DictationItem& item : store->items(search))
            result.append(item.text);
        return result;
    }

    QTemporaryDir dir;
    std::unique_ptr<HistoryContainer> container;
    std::unique_ptr<HistoryStore> store;
};

TEST_F(DictationHistory, KeepsEveryDictationNewestFirstAcrossOpenings)
{
    const DictationItem first = at(QStringLiteral("hello world"), 1'700'000'000);
    const DictationItem again = at(QStringLiteral("hello world"), 1'700'000'060);
    const DictationItem last = at(QStringLiteral("see you"), 1'700'000'120);
    store->insert(again);
    store->insert(last);
    store->insert(first);

    reopen();
    const QList<DictationItem> items = store->items();
    ASSERT_EQ(items, (QList<DictationItem>{last, again, first}));
    EXPECT_NE(items.at(1).id, items.at(2).id);

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(container->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DictationHistory, DeletesOneOrAllAndTellsAfterEveryWrite)
{
    QSignalSpy changed(store.get(), &HistoryStore::changed);
    const DictationItem kept = at(QStringLiteral("kept"), 100);
    const DictationItem gone = at(QStringLiteral("gone"), 200);
    store->insert(kept);
    store->insert(gone);
    EXPECT_EQ(changed.count(), 2);

    store->remove(gone.id);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(texts(), QStringList{QStringLiteral("kept")});

    store->clear();
    EXPECT_EQ(changed.count(), 4);
    reopen();
    EXPECT_TRUE(store->items().isEmpty());
}

TEST_F(DictationHistory, SearchFindsTheTextInAnyLetterCaseWithOrWithoutAccentsAndTakesItLiterally)
{
    store->insert(at(QStringLiteral("Grüße an Anna"), 1));
    store->insert(at(QStringLiteral("50% done"), 2));
    store->insert(at(QStringLiteral("it's fine'); DROP TABLE DictationItem; --"), 3));

    const QList<std::pair<QString, QStringList>> cases{
        {QStringLiteral("grÜße AN"), {QStringLiteral("Grüße an Anna")}},
        {QStringLiteral("gruße"), {QStringLiteral("Grüße an Anna")}},
        {QStringLiteral("%"), {QStringLiteral("50% done")}},
        {QStringLiteral("_"), {}},
        {QStringLiteral("'); DROP"), {QStringLiteral("it's fine'); DROP TABLE DictationItem; --")}},
    };
    for (const auto& [search, expected] : cases)
        EXPECT_EQ(texts(search), expected) << search.toStdString();
    EXPECT_EQ(store->items().size(), 3);
}

} // namespace
