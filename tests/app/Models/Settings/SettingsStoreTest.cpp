#include "Models/Settings/SettingsStore.h"
#include "Models/Settings/StoredValue.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class SettingsStoreFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("config/settings.json")); }
};

} // namespace

// A value of another kind reads as absent, so the binding's default wins.
struct WrongKindCase {
    const char* json;
    bool boolean;
    qint64 integer;
    double number;
    const char* text;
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

INSTANTIATE_TEST_SUITE_P(Json, StoredValueKinds,
    ::testing::Values(WrongKindCase{"false", false, 7, 2.5, "fallback", false},
        WrongKindCase{"300", true, 300, 300.0, "fallback", false},
        WrongKindCase{"-40.5", true, 7, -40.5, "fallback", false},
        WrongKindCase{"\"text\"", true, 7, 2.5, "text", true}, WrongKindCase{"[1, 2]", true, 7, 2.5, "fallback", true},
        WrongKindCase{"{\"a\": 1}", true, 7, 2.5, "fallback", true},
        WrongKindCase{"null", true, 7, 2.5, "fallback", false},
        WrongKindCase{"1e300", true, 7, 1e300, "fallback", false}));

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
    store->remove(QStringLiteral("missing"));

    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("b"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("a"));
}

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
        const auto store = SettingsStore::atPath(path());
        store->setBool(QStringLiteral("general.play.sound"), false);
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
    auto previous = SettingsStore::replaceShared(nullptr);
    SettingsStore& shared = SettingsStore::shared();
    EXPECT_TRUE(shared.filePath().startsWith(qEnvironmentVariable("ORVANTA_HOME")));
    EXPECT_TRUE(shared.filePath().endsWith(QStringLiteral("/config/settings.json")));
    SettingsStore::replaceShared(std::move(previous));
}
