#include "Utilities/PropertyList/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using PropertyList::FormatError;
using PropertyList::Value;

namespace {

// 2024-03-05 06:07:08.123 UTC: not a whole second, so millisecond handling shows.
QDateTime sampleDate()
{
    return QDateTime::fromMSecsSinceEpoch(1709618828123LL, Qt::UTC);
}

Value sampleDocument()
{
    return Value::dictionary({
        {QStringLiteral("text"), Value::string(QStringLiteral("Grüße, 世界 🎙"))},
        {QStringLiteral("ascii"), Value::string(QStringLiteral("plain"))},
        {QStringLiteral("yes"), Value::boolean(true)},
        {QStringLiteral("no"), Value::boolean(false)},
        {QStringLiteral("small"), Value::integer(7)},
        {QStringLiteral("negative"), Value::integer(-1500)},
        {QStringLiteral("large"), Value::integer(0x1234567890LL)},
        {QStringLiteral("color"), Value::integer(0xFF8800FFu)},
        {QStringLiteral("real"), Value::real(2.5)},
        {QStringLiteral("when"), Value::date(sampleDate())},
        {QStringLiteral("before2001"), Value::date(QDateTime::fromMSecsSinceEpoch(946684800500LL, Qt::UTC))},
        {QStringLiteral("bytes"), Value::data(QByteArray("\x00\x01\xff", 3))},
        {QStringLiteral("list"), Value::array({Value::integer(1), Value::string(QStringLiteral("two"))})},
        {QStringLiteral("empty"), Value::dictionary()},
    });
}

TEST(PropertyListTest, BinaryFormRoundTripsEveryType)
{
    const QByteArray bytes = PropertyList::toBinary(sampleDocument());
    ASSERT_TRUE(bytes.startsWith("bplist00"));
    EXPECT_EQ(PropertyList::parse(bytes), sampleDocument());
}

TEST(PropertyListTest, DictionariesKeepTheirKeyOrder)
{
    const Value parsed = PropertyList::parse(PropertyList::toBinary(sampleDocument()));
    QStringList keys;
    for (const Value::Entry& entry : *parsed.toDictionary())
        keys << entry.key;
    EXPECT_EQ(keys.first(), QStringLiteral("text"));
    EXPECT_EQ(keys.last(), QStringLiteral("empty"));
}

TEST(PropertyListTest, PythonReadsWhatWeWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("sample.plist")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::toBinary(sampleDocument()));
    file.close();

    QProcess python;
    python.start(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral(
                "import plistlib,sys\n"
                "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                "print(d['text'], d['negative'], d['color'], d['real'], d['when'].isoformat(timespec='milliseconds'),"
                " d['bytes'].hex(), d['list'], d['yes'])"),
            file.fileName()});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
        QStringLiteral("Grüße, 世界 🎙 -1500 4287103231 2.5 2024-03-05T06:07:08.123 0001ff [1, 'two'] True"));
}

TEST(PropertyListTest, ReadsTheXmlForm)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>name</key><string>Interview &amp; notes</string>
  <key>count</key><integer>42</integer>
  <key>ratio</key><real>0.25</real>
  <key>flag</key><true/>
  <key>when</key><date>2024-03-05T06:07:08Z</date>
  <key>items</key><array><string>a</string></array>
</dict>
</plist>)";
    const Value parsed = PropertyList::parse(xml);
    ASSERT_TRUE(parsed.isDictionary());
    EXPECT_EQ(*parsed.find(u"name")->toString(), QStringLiteral("Interview & notes"));
    EXPECT_EQ(parsed.find(u"count")->toInteger(), 42);
    EXPECT_EQ(parsed.find(u"ratio")->toReal(), 0.25);
    EXPECT_EQ(parsed.find(u"flag")->toBool(), true);
    EXPECT_EQ(parsed.find(u"when")->toDate(), QDateTime::fromMSecsSinceEpoch(1709618828000LL, Qt::UTC));
    EXPECT_EQ(parsed.find(u"items")->toArray()->size(), 1u);
}

struct BrokenCase {
    const char* name;
    QByteArray bytes;
};

void PrintTo(const BrokenCase& c, std::ostream* os)
{
    *os << c.name;
}

// A valid list with one byte changed at `at`.
QByteArray corrupted(qsizetype at, char value)
{
    QByteArray bytes = PropertyList::toBinary(sampleDocument());
    bytes[at < 0 ? bytes.size() + at : at] = value;
    return bytes;
}

// An array that holds itself.
QByteArray selfReferencingArray()
{
    QByteArray bytes("bplist00");
    bytes += char(0xA1); // array of one
    bytes += char(0x00); // ...holding object 0, itself
    const char offsetTable[] = {8};
    bytes.append(offsetTable, 1);
    QByteArray trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = 1; // one object
    trailer[31] = 10; // offset table at byte 10
    return bytes + trailer;
}

class BrokenPropertyListTest : public ::testing::TestWithParam<BrokenCase> { };

TEST_P(BrokenPropertyListTest, FailsWithAFormatError)
{
    EXPECT_THROW(PropertyList::parse(GetParam().bytes), FormatError);
}

INSTANTIATE_TEST_SUITE_P(Damaged, BrokenPropertyListTest,
    ::testing::Values(BrokenCase{"empty", QByteArray()}, BrokenCase{"text", QByteArray("not a property list")},
        BrokenCase{"header only", QByteArray("bplist00")},
        BrokenCase{"truncated", PropertyList::toBinary(sampleDocument()).left(40)},
        BrokenCase{"table offset past the end", corrupted(-1, char(0x7F))},
        BrokenCase{"top object out of range", corrupted(-9, char(0x7F))},
        BrokenCase{"reference size zero", corrupted(-25, char(0))},
        BrokenCase{"self-referencing array", selfReferencingArray()},
        BrokenCase{"unterminated xml", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>")}));

} // namespace
