/*
 * Tests writing property lists in the binary form and reading them back from the binary and XML
 * forms. One sample document feeds the round trips, the check with Python's plistlib as an
 * independent reader, and the damaged inputs. Small builders assemble binary lists byte by byte
 * for shapes the writer would not produce, such as an array holding itself. Input that cannot be
 * read has to end in a FormatError, whether it was damaged by hand, at random or by extreme
 * nesting.
 */
#include "Utilities/PropertyList/PropertyList.h"

#include "Utilities/PropertyList/Dates.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <random>

using PropertyList::FormatError;
using PropertyList::Value;

namespace {

// 2024-03-05 06:07:08.123 UTC: not a whole second, so millisecond handling shows.
QDateTime sampleDate()
{
    return QDateTime::fromMSecsSinceEpoch(1709618828123LL, Qt::UTC);
}

// The damaged-input tests start from this document too, so a new entry also changes the bytes they
// alter. `text` must stay first and `empty` last for the key order test.
Value sampleDocument()
{
    // `large` needs more than 32 bits, and `color` fits 32 bits only when unsigned. `before2001`
    // is half a second into 2000, which is -31622399.5 seconds from the format's 2001 epoch, so it
    // covers a negative time with a fraction. `bytes` begins with a zero byte, hence its explicit
    // length of 3.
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
    // The header is checked on its own because parse also takes the XML form; equality after the
    // round trip would not show which form was written.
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
    // Sorted keys would put `ascii` first and `yes` last, so these two checks tell insertion order
    // from sorting.
    EXPECT_EQ(keys.first(), QStringLiteral("text"));
    EXPECT_EQ(keys.last(), QStringLiteral("empty"));
}

// A round trip through our own code would not notice a mistake that writer and reader share;
// plistlib would.
TEST(PropertyListTest, PythonReadsWhatWeWrite)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("sample.plist")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::toBinary(sampleDocument()));
    // Closing flushes the buffered bytes to disk before the other process opens the file.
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
    // 4287103231 is 0xFF8800FF read as a positive number; written as a signed 32-bit value it
    // would come out negative. The date keeps its .123.
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
        QStringLiteral("Grüße, 世界 🎙 -1500 4287103231 2.5 2024-03-05T06:07:08.123 0001ff [1, 'two'] True"));
}

// Values the system's writer lost or refused: dates outside 32-bit seconds
// from 2001, texts and keys holding U+0000, and sizes that need longer counts
// and references.
struct RoundTripCase {
    const char* name;
    Value value;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in failure messages
// instead of dumping the value.
void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

// The integers 0 to count - 1 all differ, so a writer that stores equal values once still needs an
// object for each, and the count really drives the size of the references.
Value manyValues(int count)
{
    Value::Array values;
    for (int i = 0; i < count; ++i)
        values.push_back(Value::integer(i));
    return Value::array(std::move(values));
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> { };

TEST_P(RoundTripTest, ReadsBackWhatWasWritten)
{
    // The value sits inside a dictionary, so it is reached through an object reference and not
    // only as the top object.
    const Value document = Value::dictionary({{QStringLiteral("value"), GetParam().value}});
    EXPECT_EQ(PropertyList::parse(PropertyList::toBinary(document)), document);
}

// The sizes sit just past the format's steps. A low nibble of 15 announces a separate count, so 15
// characters is the first length that needs one; 70000 bytes is more than a two-byte count can
// tell (65535). 300 and 70000 distinct values go past the 256 and 65536 objects that one-byte and
// two-byte references can name. Texts with U+0000 carry an explicit length, since the zero would
// otherwise end them: "before", the zero and "after" make 12.
INSTANTIATE_TEST_SUITE_P(Values, RoundTripTest,
    ::testing::Values(RoundTripCase{"the last millisecond of 9999",
                          Value::date(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC))},
        RoundTripCase{"a date in 1900", Value::date(QDateTime(QDate(1900, 1, 1), QTime(0, 0, 0, 1), Qt::UTC))},
        RoundTripCase{"a date in 1066", Value::date(QDateTime(QDate(1066, 10, 14), QTime(9, 30), Qt::UTC))},
        RoundTripCase{"a text with U+0000", Value::string(QString::fromUtf16(u"before\0after", 12))},
        RoundTripCase{"a non-ASCII text with U+0000", Value::string(QString::fromUtf16(u"Gr\u00fc\0\u00dfe", 6))},
        RoundTripCase{"keys that differ after U+0000",
            Value::dictionary({{QString::fromUtf16(u"a\0x", 3), Value::integer(1)},
                {QString::fromUtf16(u"a\0y", 3), Value::integer(2)}})},
        RoundTripCase{"a text as long as a count nibble holds", Value::string(QString(15, u'x'))},
        RoundTripCase{"data longer than 64 kB", Value::data(QByteArray(70000, '\x7f'))},
        RoundTripCase{"integers at the ends of 64 bits",
            Value::array({Value::integer(std::numeric_limits<std::int64_t>::min()),
                Value::integer(std::numeric_limits<std::int64_t>::max()), Value::integer(0xFFFFFFFFLL),
                Value::integer(-1)})},
        RoundTripCase{"more values than one-byte references reach", manyValues(300)},
        RoundTripCase{"more values than two-byte references reach", manyValues(70000)},
        RoundTripCase{"equal texts",
            Value::array({Value::string(QStringLiteral("same")), Value::string(QStringLiteral("same")),
                Value::string(QStringLiteral("x"))})}));

// Signed 32-bit seconds from 2001 span roughly 1932 to 2069, so both dates here lie outside them.
TEST(PropertyListTest, PythonReadsFarDatesAndTextsWithNul)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("far.plist")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(PropertyList::toBinary(Value::dictionary({
        {QStringLiteral("never"), Value::date(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC))},
        {QStringLiteral("old"), Value::date(QDateTime(QDate(1900, 1, 1), QTime(0, 0), Qt::UTC))},
        {QStringLiteral("text"), Value::string(QString::fromUtf16(u"before\0after", 12))},
    })));
    file.close();

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import plistlib,sys\n"
                           "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                           "print(d['never'].isoformat(), d['old'].isoformat(), repr(d['text']))"),
            file.fileName()});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
        QStringLiteral("9999-12-31T23:59:59 1900-01-01T00:00:00 'before\\x00after'"));
}

TEST(PropertyListTest, ADateNoRealCarriesIsRefused)
{
    // The year 5000000 is about 1.58e14 seconds from 2001. Neighbouring doubles are 1/32 of a
    // second apart there, too coarse for milliseconds, although QDateTime itself still counts the
    // date as valid.
    const QDateTime farAway(QDate(5000000, 1, 1), QTime(0, 0), Qt::UTC);
    ASSERT_TRUE(farAway.isValid());
    EXPECT_FALSE(PropertyList::canHoldDate(farAway));
    EXPECT_FALSE(PropertyList::canHoldDate(QDateTime()));
    EXPECT_TRUE(PropertyList::canHoldDate(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC)));
    // The writer has to throw for a date that canHoldDate turns down, not store a nearby one.
    EXPECT_THROW(PropertyList::toBinary(Value::date(farAway)), FormatError);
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
    // Asserted, not expected, because the lines below dereference what they find and need a
    // dictionary.
    ASSERT_TRUE(parsed.isDictionary());
    EXPECT_EQ(*parsed.find(u"name")->toString(), QStringLiteral("Interview & notes"));
    EXPECT_EQ(parsed.find(u"count")->toInteger(), 42);
    EXPECT_EQ(parsed.find(u"ratio")->toReal(), 0.25);
    EXPECT_EQ(parsed.find(u"flag")->toBool(), true);
    // The XML date has whole seconds only, so the expected instant ends in 000 where sampleDate()
    // ends in 123.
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
    // A negative `at` counts from the end: -1 is the last byte of the file. That reaches the
    // 32-byte trailer without knowing how long the document is.
    bytes[at < 0 ? bytes.size() + at : at] = value;
    return bytes;
}

// An array that holds itself.
QByteArray selfReferencingArray()
{
    QByteArray bytes("bplist00");
    bytes += char(0xA1); // array of one
    bytes += char(0x00); // ...holding object 0, itself
    // Offsets count from the start of the file, so object 0 begins at byte 8, right after the
    // header.
    const char offsetTable[] = {8};
    bytes.append(offsetTable, 1);
    // Bytes not set below stay zero, which also makes object 0 the top object.
    QByteArray trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    trailer[15] = 1; // one object
    // Eight header bytes, the array marker and its one reference come before the table: 8 + 2 =
    // 10.
    trailer[31] = 10; // offset table at byte 10
    return bytes + trailer;
}

// Writes the lowest `size` bytes of `value`, most significant first: 0x0102 with size 2 gives 01
// 02. Higher bytes are dropped, so the caller picks a size that fits.
void appendBigEndian(QByteArray& bytes, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes += char((value >> (8 * i)) & 0xFF);
}

// A binary list made by hand: the header, `objects` (the bytes of every
// object, which may overlap), a table of four-byte offsets and the trailer.
// Object 0 is the top object.
QByteArray handMade(const QByteArray& objects, const QList<std::uint32_t>& offsets, int refSize)
{
    QByteArray bytes = QByteArray("bplist00") + objects;
    // Taken before the offsets are appended, as the trailer must name the place where the table
    // starts.
    const auto table = std::uint64_t(bytes.size());
    for (const std::uint32_t offset : offsets)
        appendBigEndian(bytes, offset, 4);
    // The trailer adds up to 32 bytes: 6 unused, 1 and 1 for the two sizes, then three numbers of
    // 8 bytes. The reader finds the fields by their distance from the end, so nothing may follow
    // it.
    bytes += QByteArray(6, '\0');
    bytes += char(4); // offset size
    bytes += char(refSize);
    appendBigEndian(bytes, std::uint64_t(offsets.size()), 8);
    appendBigEndian(bytes, 0, 8); // top object
    appendBigEndian(bytes, table, 8);
    return bytes;
}

// A marker with its count in a four-byte integer after it.
QByteArray longMarker(std::uint8_t type, std::uint32_t count)
{
    QByteArray bytes;
    // A full low nibble says that the count follows as an integer object, and 0x12 marks an
    // integer of four bytes. For type 0x50 and count 8192 the result is 5F 12 00 00 20 00, so a
    // header made here is 6 bytes long.
    bytes += char(type | 0x0F);
    bytes += char(0x12);
    appendBigEndian(bytes, count, 4);
    return bytes;
}

// An array of `count` references, all to one text of `length` characters.
QByteArray oneTextNamedManyTimes(std::uint32_t count, std::uint32_t length)
{
    QByteArray objects = longMarker(0xA0, count) + QByteArray(qsizetype(count), char(1));
    // The text starts after the file header, the array's marker and its references: 8 + 6 + 8192 =
    // 8206 for 8192 references.
    const auto text = std::uint32_t(8 + objects.size());
    objects += longMarker(0x50, length) + QByteArray(qsizetype(length), 'a');
    return handMade(objects, {8, text}, 1);
}

// A dictionary whose entry count doubled wraps around to two references.
QByteArray dictionaryCountWrappingAround()
{
    QByteArray objects;
    objects += char(0xDF);
    objects += char(0x13);
    // Twice this count is 2^64 + 2, which is 2 in 64 bits. Exactly two reference bytes follow, so
    // a reader that doubles without checking would take this for a sound dictionary with one
    // entry.
    appendBigEndian(objects, (std::uint64_t(1) << 63) + 1, 8);
    objects += char(1);
    objects += char(1);
    const auto key = std::uint32_t(8 + objects.size());
    objects += char(0x51);
    objects += 'k';
    return handMade(objects, {8, key}, 1);
}

// Texts nested in one another: each one's content starts with the header of
// the next, so the same bytes are read as one long text after another.
QByteArray textsOverlappingOneAnother(std::uint32_t count)
{
    QByteArray objects;
    QByteArray refs;
    // Holds the place of object 0; the array comes after the texts, so its offset is known only
    // after the loop.
    QList<std::uint32_t> offsets{0};
    for (std::uint32_t i = 0; i < count; ++i) {
        offsets.append(std::uint32_t(8 + objects.size()));
        // Each header is 6 bytes, so text i claims all the headers after its own. With 200 texts
        // the first claims 199 * 6 = 1194 characters and the last none. Together they claim 119400
        // characters out of 1200 bytes, though each one stays within the file.
        objects += longMarker(0x50, (count - i - 1) * 6);
        appendBigEndian(refs, i + 1, 2);
    }
    offsets[0] = std::uint32_t(8 + objects.size());
    objects += longMarker(0xA0, count) + refs;
    return handMade(objects, offsets, 2);
}

// `depth` arrays in one another, each opening followed by `between`.
QByteArray xmlNested(int depth, const QByteArray& between = {})
{
    // `between` is repeated after each opening tag only; the closing tags follow one another
    // directly.
    return QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\">")
        + QByteArray(QByteArray("<array>") + between).repeated(depth) + QByteArray("</array>").repeated(depth)
        + QByteArray("</plist>");
}

TEST(PropertyListTest, ATextNamedByManyReferencesIsReadOnce)
{
    // Read afresh for each reference, these 16 kB would take 128 MB.
    const Value parsed = PropertyList::parse(oneTextNamedManyTimes(8192, 8192));
    const Value::Array* items = parsed.toArray();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 8192u);
    EXPECT_EQ(items->front().toString()->size(), 8192);
    // Comparing the addresses of the characters, not the texts, shows that the items share one
    // buffer. Equal copies would fail here.
    for (const Value& item : *items)
        ASSERT_EQ(item.toString()->constData(), items->front().toString()->constData());
}

TEST(PropertyListTest, ContainersNestedUpToTheLimitAreRead)
{
    // The other side of the limit is covered by the damaged cases nested 300000 and 1000000 deep,
    // which must be refused.
    EXPECT_NO_THROW(PropertyList::parse(xmlNested(500)));
    // Empty containers nest nothing.
    const QByteArray manyEmpty = QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><array>")
        + QByteArray("<array/><dict/>").repeated(1000) + QByteArray("</array></plist>");
    const Value parsed = PropertyList::parse(manyEmpty);
    EXPECT_EQ(parsed.toArray()->size(), 2000u);
}

// Damaged copies of a valid list, made with a fixed seed: each reads or fails
// with a FormatError, never with anything else (and never out of bounds, which
// the sanitizer builds show).
TEST(PropertyListTest, DamagedBinaryListsReadOrFailCleanly)
{
    const QByteArray valid = PropertyList::toBinary(sampleDocument());
    const char interesting[]
        = {0, 1, 0x0F, 0x10, 0x13, 0x14, 0x33, 0x5F, 0x6F, 0x7F, char(0x80), char(0xAF), char(0xDF), char(0xFF)};
    // The standard fixes the numbers mt19937 gives for a seed, so a round named in a failure can
    // be repeated anywhere. Plain remainders keep it so, as the standard's distributions may
    // differ between libraries.
    std::mt19937 random(20240305);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = valid;
        const int changes = 1 + int(random() % 6);
        // A truncation at 0 leaves nothing, and the remainder by the size below would then divide
        // by zero.
        for (int change = 0; change < changes && !bytes.isEmpty(); ++change) {
            const auto at = qsizetype(random() % std::uint32_t(bytes.size()));
            switch (random() % 4) {
            case 0:
                bytes[at] = char(bytes[at] ^ char(1 << (random() % 8)));
                break;
            case 1:
                bytes[at] = interesting[random() % sizeof interesting];
                break;
            case 2:
                bytes.truncate(at);
                break;
            default:
                // Somewhere in the trailer: sizes, counts, offsets.
                if (bytes.size() >= 32)
                    bytes[bytes.size() - 1 - qsizetype(random() % 26)] = interesting[random() % sizeof interesting];
                break;
            }
        }
        try {
            // The result is dropped: a change may leave a list that still reads, and that counts
            // as success as well.
            PropertyList::parse(bytes);
        } catch (const FormatError&) {
        } catch (const std::exception& error) {
            FAIL() << "round " << round << ": " << error.what();
        }
    }
}

class BrokenPropertyListTest : public ::testing::TestWithParam<BrokenCase> { };

TEST_P(BrokenPropertyListTest, FailsWithAFormatError)
{
    EXPECT_THROW(PropertyList::parse(GetParam().bytes), FormatError);
}

// In the 32-byte trailer, -1 is the low byte of the table offset, -9 the low byte of the top
// object's number and -25 the reference size. The last case puts three closing tags, in places
// where they close nothing, after each opening one. A depth counted from the raw text would
// therefore stay low while the real nesting reaches 300000.
INSTANTIATE_TEST_SUITE_P(Damaged, BrokenPropertyListTest,
    ::testing::Values(BrokenCase{"empty", QByteArray()}, BrokenCase{"text", QByteArray("not a property list")},
        BrokenCase{"header only", QByteArray("bplist00")},
        BrokenCase{"truncated", PropertyList::toBinary(sampleDocument()).left(40)},
        BrokenCase{"table offset past the end", corrupted(-1, char(0x7F))},
        BrokenCase{"top object out of range", corrupted(-9, char(0x7F))},
        BrokenCase{"reference size zero", corrupted(-25, char(0))},
        BrokenCase{"self-referencing array", selfReferencingArray()},
        BrokenCase{"unterminated xml", QByteArray("<?xml version=\"1.0\"?><plist><dict><key>a</key>")},
        BrokenCase{"dictionary count wrapping around", dictionaryCountWrappingAround()},
        BrokenCase{"texts overlapping one another", textsOverlappingOneAnother(200)},
        // libplist would overflow the stack freeing this one.
        BrokenCase{"xml nested a million deep", xmlNested(1000000)},
        BrokenCase{"xml nested deep behind closing tags that libplist passes over",
            xmlNested(300000, "<?pi </array>?><!-- </dict> --><!DOCTYPE x [ </array> ]>")}));

} // namespace
