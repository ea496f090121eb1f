/*
 * Checks an ignore list, a dictation dictionary and a list of find-and-replace pairs against one
 * in-memory settings store. The tests change a list through its methods or put raw bytes under its
 * key, then read the result back through items() or from the store itself. A recorder takes the
 * place of the shared analytics facility, so a test can also see which changes send a usage
 * signal. Data that cannot be read yields an empty list and a message on standard output, which
 * the tests capture around the call that reads.
 */
#include "Models/Settings/FindAndReplace.h"
#include "Models/Settings/JsonList.h"
#include "Models/Settings/TermList.h"

#include "UsageRecorder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <ostream>

using SettingsSections::DictationDictionary;
using SettingsSections::FindAndReplace;
using SettingsSections::IgnoreList;

namespace {

// Keeps order and duplicates, so comparing the result checks both at once.
QStringList texts(const QList<TermListItem>& items)
{
    QStringList result;
    for (const auto& item : items)
        result.append(item.text);
    return result;
}

QStringList originals(const QList<ReplacementPair>& pairs)
{
    QStringList result;
    for (const auto& pair : pairs)
        result.append(pair.original);
    return result;
}

// googletest builds a new fixture for each test, so no stored term or report passes from one test
// to the next. The store is declared first because the three lists are constructed from it, and
// members are destroyed in reverse order, so it also outlives them.
class TermLists : public ::testing::Test {
protected:
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    IgnoreList ignoreList{*store};
    DictationDictionary dictionary{*store};
    FindAndReplace findAndReplace{*store};
    // While it lives, this replaces the process-wide analytics instance. Its destructor puts the
    // previous one back, so two recorders must be destroyed in the reverse order of their
    // creation.
    UsageRecorder recorder;
};

} // namespace

TEST_F(TermLists, AnAddedWordIsStoredTrimmedAsJsonWithAnUpperCaseId)
{
    ignoreList.addItem(QStringLiteral("  \n um \t\n"));

    const auto stored = QJsonDocument::fromJson(*store->dataValue(QStringLiteral("ignoreList.items"))).array();
    // Asserted rather than expected, because at(0) below needs an element.
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject item = stored.at(0).toObject();
    EXPECT_EQ(item.value(QStringLiteral("text")).toString(), QStringLiteral("um"));
    const QString id = item.value(QStringLiteral("id")).toString();
    // The id is written without braces: 32 hex digits and 4 hyphens make 36 characters, where the
    // braced form would have 38.
    EXPECT_EQ(id.size(), 36);
    // QUuid writes lower-case digits by itself, so upper case is a separate step when the list is
    // encoded. An id with any lower-case letter fails here.
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(ignoreList.items().at(0).id, QUuid::fromString(id));
    EXPECT_EQ(recorder.reports(), (QList<UsageReport>{{QStringLiteral("App_Settings_ignoreList_added"), {}}}));
}

// Both texts are UTF-8 bytes, which is why the test converts them with fromUtf8; a Latin-1
// conversion would break the accented cases.
struct DuplicateCase {
    const char* existing;
    const char* added;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type. It makes a failing case show its two texts.
void PrintTo(const DuplicateCase& c, std::ostream* out)
{
    *out << c.existing << " / " << c.added;
}

class DuplicateTerms : public TermLists, public ::testing::WithParamInterface<DuplicateCase> { };

TEST_P(DuplicateTerms, AreRefusedWithoutRegardToCaseAndWithoutASignal)
{
    ignoreList.addItem(QString::fromUtf8(GetParam().existing));
    dictionary.addItem(QString::fromUtf8(GetParam().existing));
    // The first add to the ignore list has already sent its signal. Without this the last
    // expectation would count that one and fail.
    recorder.clear();

    ignoreList.addItem(QString::fromUtf8(GetParam().added));
    dictionary.addItem(QString::fromUtf8(GetParam().added));

    EXPECT_EQ(ignoreList.items().size(), 1);
    EXPECT_EQ(dictionary.items().size(), 1);
    EXPECT_TRUE(recorder.reports().isEmpty());
}

// The second case needs trimming before the comparison. In the fourth the texts have 4 and 5
// UTF-16 units, the latter ending in a plain e and a combining accent, so ignoring case is not
// enough and the two forms must also be brought to one.
INSTANTIATE_TEST_SUITE_P(Texts, DuplicateTerms,
    ::testing::Values(DuplicateCase{"Kubernetes", "kubernetes"}, DuplicateCase{"Kubernetes", " KUBERNETES \n"},
        DuplicateCase{"ÉCOLE", "école"},
        // Precomposed and decomposed forms of the same letter.
        DuplicateCase{"caf\xc3\xa9", "cafe\xcc\x81"}, DuplicateCase{"STRASSE", "strasse"}));

// The counterpart to the duplicate cases: matching ignores case and the way an accent is encoded,
// but a letter with an accent still differs from the one without.
TEST_F(TermLists, AccentsAreNotFolded)
{
    ignoreList.addItem(QStringLiteral("resume"));
    ignoreList.addItem(QStringLiteral("résumé"));
    EXPECT_EQ(texts(ignoreList.items()), (QStringList{QStringLiteral("resume"), QStringLiteral("résumé")}));
}

TEST_F(TermLists, BlankTextsChangeNothing)
{
    ignoreList.addItem(QStringLiteral("  \n\t "));
    ignoreList.addItem(QString());
    // The key must be absent altogether; a refused add may not even write an empty array.
    EXPECT_FALSE(store->contains(QStringLiteral("ignoreList.items")));
    EXPECT_TRUE(recorder.reports().isEmpty());
}

// The duplicate check on an update has to leave out the entry being changed. Otherwise " ALPHA ",
// trimmed, would match the stored "alpha" at the same position and be refused.
TEST_F(TermLists, AnEntryMayTakeAnotherCapitalisationOfItsOwnTextButNotAnotherEntrysText)
{
    ignoreList.addItem(QStringLiteral("alpha"));
    ignoreList.addItem(QStringLiteral("beta"));
    const QUuid id = ignoreList.items().at(0).id;

    ignoreList.updateItem(0, QStringLiteral(" ALPHA "));
    EXPECT_EQ(texts(ignoreList.items()), (QStringList{QStringLiteral("ALPHA"), QStringLiteral("beta")}));
    EXPECT_EQ(ignoreList.items().at(0).id, id);

    // Position 0 may not become "Beta" because position 1 holds "beta", and a blank text is
    // refused as on adding. Neither call reports a failure; the old text just stays.
    ignoreList.updateItem(0, QStringLiteral("Beta"));
    ignoreList.updateItem(0, QStringLiteral("   "));
    EXPECT_EQ(texts(ignoreList.items()), (QStringList{QStringLiteral("ALPHA"), QStringLiteral("beta")}));
}

// With two entries the valid positions are 0 and 1, so -1 and 2 are the nearest invalid ones on
// either side.
TEST_F(TermLists, PositionsOutOfRangeChangeNothing)
{
    ignoreList.addItem(QStringLiteral("a"));
    ignoreList.addItem(QStringLiteral("b"));
    const QByteArray before = *store->dataValue(QStringLiteral("ignoreList.items"));
    // Created after the two adds so that it counts from zero. It would catch a needless
    // notification even if the stored bytes came out the same.
    QSignalSpy spy(&ignoreList, &IgnoreList::itemsChanged);

    ignoreList.updateItem(-1, QStringLiteral("x"));
    ignoreList.updateItem(2, QStringLiteral("x"));
    ignoreList.removeItem(-1);
    ignoreList.removeItem(2);

    EXPECT_EQ(*store->dataValue(QStringLiteral("ignoreList.items")), before);
    EXPECT_EQ(spy.count(), 0);
    ignoreList.removeItem(0);
    EXPECT_EQ(texts(ignoreList.items()), QStringList{QStringLiteral("b")});
}

TEST_F(TermLists, ClearingStoresAnEmptyArrayAndReadsBackQuietly)
{
    ignoreList.addItem(QStringLiteral("a"));
    // The capture starts after the add, so it covers the write of the empty list and the read that
    // follows. Each capture must be ended by GetCapturedStdout before another one starts.
    testing::internal::CaptureStdout();
    ignoreList.setItems({});
    EXPECT_TRUE(ignoreList.items().isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // An emptied list is stored as an array with no elements, which reads back as valid data and
    // therefore prints no error.
    EXPECT_EQ(store->dataValue(QStringLiteral("ignoreList.items")), QByteArray("[]"));
}

// The older form is a plain array of strings without ids. The first read has to give each entry an
// id and store the result, or the next read would make up different ids and callers could not
// refer to an entry by its id.
TEST_F(TermLists, TheOlderIgnoreListFormIsReadAndRewrittenInTheNewForm)
{
    store->setData(QStringLiteral("ignoreList.items"), R"(["  um  ", "uh", "uh"])");
    QSignalSpy spy(&ignoreList, &IgnoreList::itemsChanged);

    // This read does the conversion and writes to the store, though it looks like a plain getter.
    // The spy above shows that it does so without telling observers.
    const QList<TermListItem> first = ignoreList.items();

    // Kept as they were: not trimmed, duplicates too.
    EXPECT_EQ(texts(first), (QStringList{QStringLiteral("  um  "), QStringLiteral("uh"), QStringLiteral("uh")}));
    const auto rewritten = TermListItem::decode(*store->dataValue(QStringLiteral("ignoreList.items")));
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_EQ(*rewritten, first);
    EXPECT_EQ(ignoreList.items(), first);
    EXPECT_EQ(spy.count(), 0);
}

// The same array of strings that the ignore list converts counts as unreadable data for the
// dictionary, giving an empty list and a message.
TEST_F(TermLists, OnlyTheIgnoreListReadsTheOlderForm)
{
    store->setData(QStringLiteral("dictation.dictionary_items"), R"(["term"])");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(dictionary.items().isEmpty());
    const std::string out = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The text after the colon is left open.
    EXPECT_EQ(out.rfind("Error loading dictation dictionary items: ", 0), 0u) << out;
}

// The key selects the list under test, the data is stored under it byte for byte, and the message
// is the prefix expected on standard output.
struct UnreadableCase {
    const char* key;
    const char* data;
    const char* message;
};

void PrintTo(const UnreadableCase& c, std::ostream* out)
{
    *out << c.key << ": " << c.data;
}

// Lets one test body run against all three lists by choosing the list from the key of the case.
class UnreadableLists : public TermLists, public ::testing::WithParamInterface<UnreadableCase> {
protected:
    // A key matched by neither branch goes to the dictionary, so a case for a further list needs a
    // branch here and in count(). The empty replacement is valid for a pair and does not stop the
    // add.
    void add(const QString& text)
    {
        const QString key = QString::fromLatin1(GetParam().key);
        if (key == QLatin1String("findReplace.items"))
            findAndReplace.addItem(text, QString());
        else if (key == QLatin1String("ignoreList.items"))
            ignoreList.addItem(text);
        else
            dictionary.addItem(text);
    }
    // Goes through items(), so on unreadable data the call prints the error message as well as
    // returning 0.
    qsizetype count()
    {
        const QString key = QString::fromLatin1(GetParam().key);
        if (key == QLatin1String("findReplace.items"))
            return findAndReplace.items().size();
        return key == QLatin1String("ignoreList.items") ? ignoreList.items().size() : dictionary.items().size();
    }
};

TEST_P(UnreadableLists, ReadAsEmptyWithTheListsMessage)
{
    store->setData(QString::fromLatin1(GetParam().key), GetParam().data);
    testing::internal::CaptureStdout();
    EXPECT_EQ(count(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(GetParam().message, 0), 0u) << out;
    // A read must leave the unreadable bytes in place, so that they are still there to be backed
    // up when a write comes.
    EXPECT_EQ(store->dataValue(QString::fromLatin1(GetParam().key)), QByteArray(GetParam().data));
}

// Adding starts from the list as read, which is empty here, and then writes one entry over the old
// bytes. The copy under the key with ".backup" appended has to be made before that, or the user's
// data would be lost.
TEST_P(UnreadableLists, AreKeptUnderABackupKeyBeforeTheNextWriteReplacesThem)
{
    const QString key = QString::fromLatin1(GetParam().key);
    store->setData(key, GetParam().data);

    testing::internal::CaptureStdout();
    add(QStringLiteral("new"));
    // Ends the capture and drops the text; the message itself is checked by the other test of this
    // suite.
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(store->dataValue(key + QStringLiteral(".backup")), QByteArray(GetParam().data));
    EXPECT_EQ(count(), 1);

    // A later write finds readable data and leaves the backup alone.
    add(QStringLiteral("newer"));
    EXPECT_EQ(store->dataValue(key + QStringLiteral(".backup")), QByteArray(GetParam().data));
}

// The cases fail at different depths: text that is not JSON, an object without its text, numbers
// in place of entries, an id that does not parse, and a pair without its replacement.
INSTANTIATE_TEST_SUITE_P(Data, UnreadableLists,
    ::testing::Values(UnreadableCase{"ignoreList.items", "not json", "Error loading ignore list items: "},
        UnreadableCase{"ignoreList.items", R"([{"id":"5C1B7D7E-0C5E-4F57-9B0B-4D0F3A3C0F01"}])",
            "Error loading ignore list items: "},
        UnreadableCase{"ignoreList.items", R"([1,2])", "Error loading ignore list items: "},
        UnreadableCase{"dictation.dictionary_items", "not json", "Error loading dictation dictionary items: "},
        UnreadableCase{"dictation.dictionary_items", R"([{"id":"not-a-uuid","text":"a"}])",
            "Error loading dictation dictionary items: "},
        UnreadableCase{"findReplace.items", R"([{"id":"5C1B7D7E-0C5E-4F57-9B0B-4D0F3A3C0F01","original":"a"}])",
            "Error loading find and replace items: "}));

TEST_F(TermLists, IdsAreReadInEitherCaseAndUnknownKeysAreIgnored)
{
    store->setData(QStringLiteral("dictation.dictionary_items"),
        R"([{"id":"5c1b7d7e-0c5e-4f57-9b0b-4d0f3a3c0f01","text":"Orvanta","colour":"red"}])");
    const auto items = dictionary.items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).id, QUuid::fromString(QStringLiteral("5C1B7D7E-0C5E-4F57-9B0B-4D0F3A3C0F01")));
    EXPECT_EQ(items.at(0).text, QStringLiteral("Orvanta"));
}

// The same call on the ignore list reports App_Settings_ignoreList_added, so the signal belongs to
// the single list and not to adding in general.
TEST_F(TermLists, TheDictionarySendsNoSignal)
{
    dictionary.addItem(QStringLiteral("term"));
    EXPECT_TRUE(recorder.reports().isEmpty());
}

// A pair counts as a duplicate by its original alone. With the switch off, "foo" is refused beside
// "Foo" even though its replacement differs; with it on, "foo" is accepted and a second "Foo" is
// refused.
TEST_F(TermLists, PairsFollowTheCaseSwitchAtTheTimeOfTheCall)
{
    findAndReplace.addItem(QStringLiteral("Foo"), QStringLiteral("bar"));
    findAndReplace.addItem(QStringLiteral("foo"), QStringLiteral("baz"));
    EXPECT_EQ(originals(findAndReplace.items()), QStringList{QStringLiteral("Foo")});

    findAndReplace.setCaseSensitive(true);
    findAndReplace.addItem(QStringLiteral("foo"), QStringLiteral("baz"));
    findAndReplace.addItem(QStringLiteral("Foo"), QStringLiteral("again"));
    EXPECT_EQ(originals(findAndReplace.items()), (QStringList{QStringLiteral("Foo"), QStringLiteral("foo")}));

    // Switching back keeps both.
    findAndReplace.setCaseSensitive(false);
    EXPECT_EQ(findAndReplace.items().size(), 2);
    // Four adds were tried and two accepted, so there are two reports. Changing the switch sends
    // none.
    EXPECT_EQ(recorder.reports(),
        (QList<UsageReport>{{QStringLiteral("App_Settings_findReplace_added"), {}},
            {QStringLiteral("App_Settings_findReplace_added"), {}}}));
}

// The two fields have different rules: a blank original refuses the whole pair, while a blank
// replacement is trimmed to nothing and kept.
TEST_F(TermLists, AReplacementOfOnlySpacesIsStoredEmpty)
{
    findAndReplace.addItem(QStringLiteral(" gonna "), QStringLiteral("   "));
    ASSERT_EQ(findAndReplace.items().size(), 1);
    EXPECT_EQ(findAndReplace.items().at(0).original, QStringLiteral("gonna"));
    EXPECT_EQ(findAndReplace.items().at(0).replacement, QString());
    findAndReplace.addItem(QStringLiteral("  "), QStringLiteral("x"));
    EXPECT_EQ(findAndReplace.items().size(), 1);
}

TEST_F(TermLists, UpdatingAPairReplacesBothFieldsAndKeepsItsId)
{
    findAndReplace.addItem(QStringLiteral("a"), QStringLiteral("1"));
    findAndReplace.addItem(QStringLiteral("b"), QStringLiteral("2"));
    const QUuid id = findAndReplace.items().at(1).id;

    // Trimmed and compared without case, " A " equals the "a" at position 0, so the update is
    // refused.
    findAndReplace.updateItem(1, QStringLiteral(" A "), QStringLiteral("x"));
    EXPECT_EQ(findAndReplace.items().at(1).original, QStringLiteral("b"));

    findAndReplace.updateItem(1, QStringLiteral(" c "), QStringLiteral(" 3 "));
    const ReplacementPair pair = findAndReplace.items().at(1);
    EXPECT_EQ(pair.id, id);
    EXPECT_EQ(pair.original, QStringLiteral("c"));
    EXPECT_EQ(pair.replacement, QStringLiteral("3"));
}

// The flag starts as false, so of the three calls only the second changes it and the count is 1.
// The last check shows that setting it does not write the list's items.
TEST_F(TermLists, TheAddingFlagTellsObserversOnlyOfAChange)
{
    QSignalSpy spy(&ignoreList, &IgnoreList::isAddingNewItemChanged);
    ignoreList.setIsAddingNewItem(false);
    ignoreList.setIsAddingNewItem(true);
    ignoreList.setIsAddingNewItem(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(store->contains(QStringLiteral("ignoreList.items")));
}
