/*
 * Checks the settings store from its typed reads down to the file on disk. Signals, read tracking
 * and refused numbers are tested on an in-memory store. For the file tests, SettingsStoreFile
 * supplies a path in a temporary folder; a test may first put something there, then opens a store
 * on it, changes a value so that the store writes, and looks at the disk directly. These cover
 * broken, oversized and irregular files as well as two stores sharing one file.
 */
#include "Utilities/Persistence/SettingsStore.h"
#include "Utilities/Persistence/StoredValue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <sys/stat.h>

namespace {

// Reads the file without the store, so a test sees what is on disk and not what the store holds in
// memory. A missing file, or text that is no JSON object, gives an empty object.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Returns void because ASSERT_TRUE needs that; a failure ends this function but not the calling
// test. Missing folders are not created, so callers make them first. The file is closed on return,
// so a store opened next finds the bytes on disk.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SettingsStoreFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The config folder is not created here: a store has to make it when it writes, and tests that
    // place something at the path create it themselves.
    QString path() const { return dir.filePath(QStringLiteral("config/settings.json")); }
};

} // namespace

// A value of another kind reads as absent, so the binding's default wins.
struct WrongKindCase {
    const char* json;
    // The four expectations assume the defaults true, 7, 2.5 and fallback used in the test; a
    // field equal to its default means that the read found no value of its kind.
    bool boolean;
    qint64 integer;
    double number;
    const char* text;
    // True for texts, arrays and objects; booleans, numbers and null give no data.
    bool hasData;
};

void PrintTo(const WrongKindCase& c, std::ostream* out)
{
    *out << c.json;
}

class StoredValueKinds : public ::testing::TestWithParam<WrongKindCase> { };

TEST_P(StoredValueKinds, AValueOfAnotherKindReadsAsTheDefault)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("settings.json"));
    writeFile(file, QByteArray("{\"key\": ") + GetParam().json + "}");
    const auto store = SettingsStore::atPath(file);

    EXPECT_EQ(StoredValue<bool>(*store, QStringLiteral("key"), true).get(), GetParam().boolean);
    EXPECT_EQ(StoredValue<qint64>(*store, QStringLiteral("key"), 7).get(), GetParam().integer);
    EXPECT_EQ(StoredValue<double>(*store, QStringLiteral("key"), 2.5).get(), GetParam().number);
    EXPECT_EQ(StoredValue<QString>(*store, QStringLiteral("key"), QStringLiteral("fallback")).get(),
        QString::fromUtf8(GetParam().text));
    EXPECT_EQ(store->dataValue(QStringLiteral("key")).has_value(), GetParam().hasData);
}

// Integers are the narrow case: 300 reads both as 300 and as 300.0, while -40.5 has a fraction and
// 1e300 exceeds 64 bits, so these two give the integer default 7 and still read as doubles. Null
// reads as absent for each kind.
INSTANTIATE_TEST_SUITE_P(Json, StoredValueKinds,
    ::testing::Values(WrongKindCase{"false", false, 7, 2.5, "fallback", false},
        WrongKindCase{"300", true, 300, 300.0, "fallback", false},
        WrongKindCase{"-40.5", true, 7, -40.5, "fallback", false},
        WrongKindCase{"\"text\"", true, 7, 2.5, "text", true}, WrongKindCase{"[1, 2]", true, 7, 2.5, "fallback", true},
        WrongKindCase{"{\"a\": 1}", true, 7, 2.5, "fallback", true},
        WrongKindCase{"null", true, 7, 2.5, "fallback", false},
        WrongKindCase{"1e300", true, 7, 1e300, "fallback", false}));

// A default written on reading would look like a choice of the user and outlive a later change of
// the default.
TEST(SettingsStore, ReadingADefaultWritesNothing)
{
    const auto store = SettingsStore::inMemory();
    const StoredValue<double> size(*store, QStringLiteral("transcript_fontSize"), 18.0);

    EXPECT_EQ(size.get(), 18.0);
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST(SettingsStore, TellsObserversWhichKeyChanged)
{
    const auto store = SettingsStore::inMemory();
    QSignalSpy spy(store.get(), &SettingsStore::valueChanged);

    store->setBool(QStringLiteral("a"), true);
    store->setString(QStringLiteral("b"), QStringLiteral("x"));
    store->remove(QStringLiteral("a"));
    // Removing an absent key changes nothing and stays silent, so the four calls give three
    // signals.
    store->remove(QStringLiteral("missing"));

    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("b"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("a"));
}

TEST(SettingsStore, AReadTrackingScopeLearnsEveryKeyReadOnTheStoresThread)
{
    auto store = SettingsStore::inMemory();
    store->setBool(QStringLiteral("a.set"), true);
    const SettingsStore::ReadTracking outer(*store);
    store->boolValue(QStringLiteral("a.set"));
    {
        const SettingsStore::ReadTracking inner(*store);
        // Absent keys count: setting one later changes what was read.
        store->stringValue(QStringLiteral("b.absent"));
        EXPECT_EQ(inner.keys(), QSet<QString>{QStringLiteral("b.absent")});
    }
    // Writes and reads of other threads are not the scope's own.
    store->setInt64(QStringLiteral("c.written"), 1);
    std::thread([&] { store->dataValue(QStringLiteral("d.elsewhere")); }).join();
    store->int64Value(QStringLiteral("e.after"));
    EXPECT_EQ(outer.keys(), (QSet<QString>{"a.set", "b.absent", "e.after"}));
}

// JSON has no form for NaN or infinity. The empty key list shows that the values are dropped in
// memory too, not just left out of a file.
TEST(SettingsStore, NonFiniteNumbersAreNotStored)
{
    const auto store = SettingsStore::inMemory();
    store->setDouble(QStringLiteral("n"), std::numeric_limits<double>::quiet_NaN());
    store->setDouble(QStringLiteral("i"), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST_F(SettingsStoreFile, EveryChangeIsWrittenAndReadBackByTheNextStore)
{
    {
        // The inner block destroys this store before the next one opens, so the values read later
        // have to come from the file.
        const auto store = SettingsStore::atPath(path());
        store->setBool(QStringLiteral("general.play.sound"), false);
        // One more than 2 to the power of 53, the first whole number a double cannot hold; passed
        // through a double it would come back as 9007199254740992.
        store->setInt64(QStringLiteral("developer.serverPort"), 9007199254740993LL);
        store->setDouble(QStringLiteral("general.whisper.enthropy.threshold"), 2.4);
        store->setString(QStringLiteral("general.presentation"), QStringLiteral("transcript"));
        store->setData(QStringLiteral("ignoreList.items"), R"([{"id":"A","text":"um"}])");
    }
    ASSERT_TRUE(QFile::exists(path()));

    const auto reopened = SettingsStore::atPath(path());
    EXPECT_EQ(reopened->boolValue(QStringLiteral("general.play.sound")), false);
    EXPECT_EQ(reopened->int64Value(QStringLiteral("developer.serverPort")), 9007199254740993LL);
    EXPECT_EQ(reopened->doubleValue(QStringLiteral("general.whisper.enthropy.threshold")), 2.4);
    EXPECT_EQ(reopened->stringValue(QStringLiteral("general.presentation")), QStringLiteral("transcript"));
    // Equal bytes can be expected because the input is already compact and its keys are in sorted
    // order, which is how Qt keeps JSON objects.
    EXPECT_EQ(reopened->dataValue(QStringLiteral("ignoreList.items")), QByteArray(R"([{"id":"A","text":"um"}])"));
}

TEST_F(SettingsStoreFile, JsonDataIsKeptAsJsonAndOtherBytesAsText)
{
    const auto store = SettingsStore::atPath(path());
    store->setData(QStringLiteral("list"), R"([{"text": "um"}])");
    store->setData(QStringLiteral("broken"), "not json [");

    const QJsonObject file = readJson(path());
    EXPECT_TRUE(file.value(QStringLiteral("list")).isArray());
    EXPECT_EQ(file.value(QStringLiteral("broken")).toString(), QStringLiteral("not json ["));
    EXPECT_EQ(store->dataValue(QStringLiteral("broken")), QByteArray("not json ["));
}

TEST_F(SettingsStoreFile, AnUnreadableFileIsKeptAsideBeforeItIsReplaced)
{
    QDir().mkpath(QFileInfo(path()).absolutePath());
    writeFile(path(), "{ this is not json");

    const auto store = SettingsStore::atPath(path());
    EXPECT_TRUE(store->keys().isEmpty());
    // This write is the point at which the old content would be lost, so the file set aside is
    // checked after it.
    store->setBool(QStringLiteral("general.play.sound"), true);

    QFile aside(path() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{ this is not json"));
    EXPECT_EQ(readJson(path()).value(QStringLiteral("general.play.sound")), QJsonValue(true));
}

TEST_F(SettingsStoreFile, NoTemporaryFileIsLeftBehind)
{
    const auto store = SettingsStore::atPath(path());
    for (int i = 0; i < 5; ++i)
        store->setInt64(QStringLiteral("n"), i);
    const QStringList entries = QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files);
    EXPECT_EQ(entries, QStringList{QStringLiteral("settings.json")});
}

TEST(SettingsStoreShared, LivesInTheConfigurationFolderUnderTheTestHome)
{
    // Takes the current shared store out, so that shared() has to set one up itself; it is put
    // back at the end for the other tests.
    auto previous = SettingsStore::replaceShared(nullptr);
    SettingsStore& shared = SettingsStore::shared();
    EXPECT_TRUE(shared.filePath().startsWith(qEnvironmentVariable("ORVANTA_HOME")));
    EXPECT_TRUE(shared.filePath().endsWith(QStringLiteral("/config/settings.json")));
    SettingsStore::replaceShared(std::move(previous));
}

// ---- what stands where the settings file goes ----

struct NotAFileCase {
    const char* name;
    // Puts something that is no regular file at `path`; `elsewhere` is a
    // folder outside the configuration folder.
    std::function<void(const QString& path, const QString& elsewhere)> make;
    // Checks that it is still there, untouched.
    std::function<void(const QString& path, const QString& elsewhere)> check;
};

void PrintTo(const NotAFileCase& c, std::ostream* out)
{
    *out << c.name;
}

class NotAFileTest : public SettingsStoreFile, public ::testing::WithParamInterface<NotAFileCase> { };

// The order matters: the entry is placed before the store opens, so opening must not read it, and
// a value is set before the check, so writing must not replace it.
TEST_P(NotAFileTest, IsNeitherReadNorWrittenOver)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    GetParam().make(path(), elsewhere.path());

    const auto store = SettingsStore::atPath(path());
    EXPECT_TRUE(store->keys().isEmpty());
    store->setBool(QStringLiteral("general.play.sound"), false);
    // Kept for this run.
    EXPECT_EQ(store->boolValue(QStringLiteral("general.play.sound")), false);
    GetParam().check(path(), elsewhere.path());
}

// Following the link would fill the key list from the target or change the target's bytes. Opening
// a pipe for reading normally waits for a writer, so a store that opened it blindly would hang the
// test. With a folder in the way no file can be written, and the value still has to be readable
// from memory.
INSTANTIATE_TEST_SUITE_P(Entries, NotAFileTest,
    ::testing::Values(NotAFileCase{"a link",
                          [](const QString& path, const QString& elsewhere) {
                              writeFile(elsewhere + QStringLiteral("/target.json"), R"({"general.play.sound": true})");
                              ASSERT_TRUE(QFile::link(elsewhere + QStringLiteral("/target.json"), path));
                          },
                          [](const QString& path, const QString& elsewhere) {
                              EXPECT_TRUE(QFileInfo(path).isSymLink());
                              QFile target(elsewhere + QStringLiteral("/target.json"));
                              ASSERT_TRUE(target.open(QIODevice::ReadOnly));
                              EXPECT_EQ(target.readAll(), QByteArray(R"({"general.play.sound": true})"));
                          }},
        NotAFileCase{"a pipe",
            [](const QString& path, const QString&) {
                ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            },
            [](const QString& path, const QString&) {
                struct stat entry { };
                ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &entry), 0);
                EXPECT_TRUE(S_ISFIFO(entry.st_mode));
            }},
        NotAFileCase{"a folder", [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkpath(path)); },
            [](const QString& path, const QString&) { EXPECT_TRUE(QFileInfo(path).isDir()); }}));

TEST_F(SettingsStoreFile, AHugeFileIsSetAsideUnreadAndNotCopied)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    // Valid JSON, and 11 bytes longer than the limit because of the text around the value, so only
    // its size can be the reason to refuse it.
    const QByteArray huge = "{\"key\": \"" + QByteArray(SettingsStore::maxFileSize, 'x') + "\"}";
    writeFile(path(), huge);
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(path()).constData(), &before), 0);

    const auto store = SettingsStore::atPath(path());
    EXPECT_FALSE(store->stringValue(QStringLiteral("key")).has_value());
    store->setBool(QStringLiteral("a"), true);

    EXPECT_EQ(readJson(path()).keys(), QStringList({"a"}));
    // The very file, moved aside whole.
    struct stat aside { };
    ASSERT_EQ(::stat(QFile::encodeName(path() + QStringLiteral(".corrupt")).constData(), &aside), 0);
    // The same inode means the file was renamed; a copy would have a new one.
    EXPECT_EQ(aside.st_ino, before.st_ino);
    EXPECT_EQ(qint64(aside.st_size), huge.size());
}

// Two processes (two stores here) writing one file keep each other's keys.
TEST_F(SettingsStoreFile, ChangesAreMergedIntoTheFileAsItIsNow)
{
    const auto first = SettingsStore::atPath(path());
    const auto second = SettingsStore::atPath(path());
    QSignalSpy firstChanges(first.get(), &SettingsStore::valueChanged);

    first->setBool(QStringLiteral("a"), true);
    second->setBool(QStringLiteral("b"), true);
    second->remove(QStringLiteral("a"));
    // The file has gone from {a} to {a, b} to {b}. This write has to add c to what is there now;
    // writing out only what the first store remembers would bring a back and drop b.
    first->setInt64(QStringLiteral("c"), 3);

    const QJsonObject file = readJson(path());
    EXPECT_EQ(file.keys(), QStringList({"b", "c"}));
    // The first store sees the other's changes once it writes again.
    EXPECT_EQ(first->boolValue(QStringLiteral("b")), true);
    EXPECT_FALSE(first->contains(QStringLiteral("a")));
    QStringList signalled;
    for (const QList<QVariant>& change : firstChanges)
        signalled << change.at(0).toString();
    // The first store signals a and c for its own writes, then a again and b for what it picked up
    // from the file. Sorting keeps the order of the signals out of the check.
    signalled.sort();
    EXPECT_EQ(signalled, QStringList({"a", "a", "b", "c"}));
    const QStringList entries = QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(entries, QStringList({"settings.json"})) << "no lock or temporary file is left";
}
