/*
 * Exercises drop handling from both ends: splitting mime data into items, and loading items into
 * URLs or failures through callbacks. Since results arrive through the event loop,
 * HandlersTest::run starts a load, waits for the expected number of callbacks, and returns what
 * was collected in Outcomes. A table covers single items of many kinds, with real files and
 * folders made in a temporary folder; separate tests cover several items, none, and a context
 * destroyed before the result.
 */
#include "Utilities/Handlers/Handlers.h"

#include "TestSupport/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace {

using Handlers::ItemProvider;

// What the loader reported, in the order it came.
struct Outcomes {
    QList<QUrl> successes;
    int failures = 0;
    int total() const { return successes.size() + failures; }
};

// The header of a one-second 16 kHz mono WAV file and its samples.
QByteArray wavBytes()
{
    // One second is 16000 samples of 2 bytes, so 32000 bytes.
    const quint32 dataSize = 16000 * 2;
    QByteArray bytes;
    // WAV numbers are little-endian, so the value is converted before its raw bytes are copied,
    // whatever the machine's own order.
    const auto u32 = [&bytes](quint32 v) {
        const quint32 le = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char*>(&le), 4);
    };
    const auto u16 = [&bytes](quint16 v) {
        const quint16 le = qToLittleEndian(v);
        bytes.append(reinterpret_cast<const char*>(&le), 2);
    };
    bytes.append("RIFF");
    // The size leaves out the first 8 bytes of the file: the 44-byte header minus 8 is 36, plus
    // 32000 of samples gives 32036.
    u32(36 + dataSize);
    bytes.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    u32(32000);
    u16(2);
    u16(16);
    bytes.append("data");
    u32(dataSize);
    bytes.append(QByteArray(dataSize, '\0'));
    return bytes;
}

class HandlersTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // EXPECT, because ASSERT needs a function that returns void. The file is flushed and closed
    // when out goes out of scope, before the caller can use the URL.
    QUrl file(const QString& name, const QByteArray& bytes)
    {
        QFile out(folder.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return QUrl::fromLocalFile(out.fileName());
    }
    QUrl dir(const QString& name)
    {
        EXPECT_TRUE(QDir(folder.path()).mkpath(name));
        return QUrl::fromLocalFile(folder.filePath(name));
    }

    // The callbacks share ownership of outcomes, so one that comes after run has returned still
    // writes to live memory. handled, when given, receives the return value of handle itself, not
    // the outcome of the loads.
    Outcomes run(const QList<ItemProvider>& items, bool allowMultiple, int expected, bool* handled = nullptr)
    {
        auto outcomes = std::make_shared<Outcomes>();
        const bool answer = Handlers::handle(
            items, allowMultiple, &context, [outcomes](const QUrl& url) { outcomes->successes.append(url); },
            [outcomes](Handlers::Errors) { ++outcomes->failures; });
        if (handled)
            *handled = answer;
        EXPECT_TRUE(TestSupport::waitUntil([&] { return outcomes->total() >= expected; }));
        // Nothing more arrives after the expected callbacks.
        TestSupport::processPendingEvents();
        return *outcomes;
    }

    QTemporaryDir folder;
    // Loads are tied to this object: results are not delivered once their context is destroyed.
    QObject context;
};

struct ItemCase {
    const char* name;
    // A function rather than a ready item, since the file or folder has to be made in the
    // fixture's temporary folder, which exists only while the test runs. It also fills in the URL
    // to expect.
    std::function<ItemProvider(HandlersTest&, QUrl& expected)> item;
    bool succeeds;
};

void PrintTo(const ItemCase& c, std::ostream* out)
{
    *out << c.name;
}

// Makes the protected helpers public, so that the table's lambdas, which are not members, can call
// them.
class TableTest : public HandlersTest, public ::testing::WithParamInterface<ItemCase> {
public:
    using HandlersTest::dir;
    using HandlersTest::file;
};

TEST_P(TableTest, EachItemGivesOneResult)
{
    const ItemCase& c = GetParam();
    QUrl expected;
    const ItemProvider item = c.item(*this, expected);
    const Outcomes outcomes = run({item}, false, 1);
    ASSERT_EQ(outcomes.total(), 1);
    if (c.succeeds) {
        ASSERT_EQ(outcomes.successes.size(), 1);
        EXPECT_EQ(outcomes.successes.first(), expected);
    } else {
        EXPECT_EQ(outcomes.failures, 1);
    }
}

ItemCase fileCase(const char* name, const char* fileName, QByteArray bytes, bool succeeds)
{
    return {name,
        [fileName = QString::fromUtf8(fileName), bytes](HandlersTest& t, QUrl& expected) {
            // The cast holds because TableTest passes itself as t.
            expected = static_cast<TableTest&>(t).file(fileName, bytes);
            return ItemProvider::address(expected);
        },
        succeeds};
}

ItemCase folderCase(const char* name, const char* folderName, bool succeeds)
{
    return {name,
        [folderName = QString::fromUtf8(folderName)](HandlersTest& t, QUrl& expected) {
            expected = static_cast<TableTest&>(t).dir(folderName);
            return ItemProvider::address(expected);
        },
        succeeds};
}

// A null address marks text that must fail; otherwise it is the URL expected. The pointer itself
// is captured, so it has to be a string literal or live as long.
ItemCase textCase(const char* name, std::function<QString(HandlersTest&)> text, const char* address)
{
    return {name,
        [text, address](HandlersTest& t, QUrl& expected) {
            if (address)
                expected = QUrl(QString::fromUtf8(address));
            return ItemProvider::plainText(text(t));
        },
        address != nullptr};
}

// Folder names are matched by exact case: notes.ov loads and notes.OV fails. The lambda at the end
// turns row names into test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Items, TableTest,
    ::testing::Values(fileCase("AudioFile", "talk.wav", wavBytes(), true),
        fileCase("MkvFile", "film.mkv", QByteArray("\x1a\x45\xdf\xa3", 4) + QByteArray(64, '\0'), true),
        folderCase("PackageFolder", "notes.ov", true), folderCase("CapitalOvFolder", "notes.OV", false),
        folderCase("PlainFolder", "plain", false), fileCase("PlainFile", "notes.txt", "just words\n", false),
        ItemCase{"MissingFile",
            [](HandlersTest&, QUrl&) { return ItemProvider::address(QUrl::fromLocalFile("/no/such/talk.wav")); },
            false},
        // A browser offers a link as an address and as its text: the text
        // gives the web address, the address alone gives nothing.
        ItemCase{"WebLinkAsAddressAndText",
            [](HandlersTest&, QUrl& expected) {
                expected = QUrl("https://example.com/talk.mp3");
                return ItemProvider::address(expected, expected.toString());
            },
            true},
        ItemCase{"WebLinkAsAddressOnly",
            [](HandlersTest&, QUrl&) { return ItemProvider::address(QUrl("https://example.com/talk.mp3")); }, false},
        textCase(
            "WebAddressText", [](HandlersTest&) { return QStringLiteral("https://example.com/a"); },
            "https://example.com/a"),
        textCase(
            "PlainText", [](HandlersTest&) { return QStringLiteral("hello there"); }, nullptr),
        textCase(
            "RelativeText", [](HandlersTest&) { return QStringLiteral("talk.wav"); }, nullptr),
        // Text is never a path, even to a file that exists.
        textCase(
            "PathText",
            [](HandlersTest& t) { return static_cast<TableTest&>(t).file("real.wav", wavBytes()).toLocalFile(); },
            nullptr),
        textCase(
            "FileAddressText",
            [](HandlersTest& t) { return static_cast<TableTest&>(t).file("real.wav", wavBytes()).toString(); },
            nullptr)),
    [](const ::testing::TestParamInfo<ItemCase>& info) { return std::string(info.param.name); });

TEST_F(HandlersTest, AudioWinsOverTheOrderOfTheOfferedTypes)
{
    const QUrl talk = file("talk.wav", wavBytes());
    // Both offers could succeed alone, so a single success with the file's URL shows that the text
    // was not reported as well.
    const ItemProvider item = ItemProvider::address(talk, QStringLiteral("https://example.com/other"));
    const Outcomes outcomes = run({item}, false, 1);
    EXPECT_EQ(outcomes.successes, QList<QUrl>{talk});
    EXPECT_EQ(outcomes.failures, 0);
}

TEST_F(HandlersTest, OnlyTheFirstItemLoadsUnlessSeveralAreAllowed)
{
    // Two loadable files around a folder that fails: with one item allowed only a.wav is reported,
    // with several there are 2 successes and 1 failure.
    const QList<ItemProvider> items{ItemProvider::address(file("a.wav", wavBytes())),
        ItemProvider::address(dir("plain")), ItemProvider::address(file("c.wav", wavBytes()))};

    bool handled = false;
    Outcomes one = run(items, false, 1, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(one.successes, QList<QUrl>{items[0].url().value()});
    EXPECT_EQ(one.failures, 0);

    Outcomes all = run(items, true, 3, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(all.successes.size(), 2);
    EXPECT_TRUE(all.successes.contains(items[2].url().value()));
    EXPECT_EQ(all.failures, 1);
}

TEST_F(HandlersTest, NoItemsIsNoDrop)
{
    bool handled = true;
    // Expecting zero callbacks ends the wait at once; the pending events processed in run then
    // give a stray one its chance.
    const Outcomes outcomes = run({}, true, 0, &handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(outcomes.total(), 0);
}

TEST_F(HandlersTest, NothingReachesAContextThatIsGone)
{
    auto outcomes = std::make_shared<Outcomes>();
    auto gone = std::make_unique<QObject>();
    Handlers::handle(
        {ItemProvider::address(file("a.wav", wavBytes()))}, false, gone.get(),
        [outcomes](const QUrl& url) { outcomes->successes.append(url); },
        [outcomes](Handlers::Errors) { ++outcomes->failures; });
    // No events are processed between starting the load and this, so a queued result finds its
    // context gone.
    gone.reset();
    // A second load on a living context finishes after the first.
    const Outcomes later = run({ItemProvider::address(file("b.wav", wavBytes()))}, false, 1);
    EXPECT_EQ(later.successes.size(), 1);
    TestSupport::processPendingEvents();
    EXPECT_EQ(outcomes->total(), 0);
}

TEST(HandlersProvidersTest, OneItemPerAddressElseOneForText)
{
    QMimeData three;
    three.setUrls({QUrl::fromLocalFile("/a.wav"), QUrl::fromLocalFile("/b.wav"), QUrl("https://example.com/c")});
    three.setText(QStringLiteral("ignored"));
    const auto items = Handlers::providers(three);
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[2].url(), QUrl("https://example.com/c"));
    // With several addresses the text cannot be matched to one of them, so it is dropped.
    EXPECT_FALSE(items[0].text());

    QMimeData link;
    link.setUrls({QUrl("https://example.com/c")});
    link.setText(QStringLiteral("https://example.com/c"));
    const auto linked = Handlers::providers(link);
    ASSERT_EQ(linked.size(), 1);
    // A single address keeps its text, which is what lets a web link load.
    EXPECT_EQ(linked[0].text(), QStringLiteral("https://example.com/c"));

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    const auto texts = Handlers::providers(text);
    ASSERT_EQ(texts.size(), 1);
    EXPECT_FALSE(texts[0].url());
    EXPECT_EQ(texts[0].text(), QStringLiteral("hello"));

    EXPECT_TRUE(Handlers::providers(QMimeData()).isEmpty());
}

} // namespace
