/*
 * Builds document packages on disk, opens them and checks what comes out or which error is thrown.
 * A package is a folder with a transcript record, a metadata record and media files; small
 * builders compose the records as property-list values, and the fixture writes them into a
 * temporary directory. Opening reads the records, finds the listed media inside the folder and
 * resolves the model and languages. The saving tests open one package, save it elsewhere, then
 * reopen the result or list the directory for leftovers. The fixture swaps in its own model
 * catalogue first, because model lookups depend on it.
 */
#include "Models/Document/Document.h"

#include "Models/TrascribeJob/Language.h"
#include "Store/Files/RecordFile.h"
#include "Store/Model/VoiceModelCatalogue.h"
#include "Utilities/FileSystem/FilePanels.h"
#include "Utilities/PropertyList/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using PropertyList::Value;

namespace {

Value strings(const QStringList& texts)
{
    Value::Array array;
    for (const QString& text : texts)
        array.push_back(Value::string(text));
    return Value::array(std::move(array));
}

// Checks no schema, so a test can build a record with a key left out or an older layout.
Value dict(std::initializer_list<std::pair<const char*, Value>> entries)
{
    Value value = Value::dictionary();
    for (const auto& [key, entry] : entries)
        value.insert(QString::fromUtf8(key), entry);
    return value;
}

Value segmentRecord(std::int64_t start, std::int64_t end, const QString& content)
{
    return dict({{"start", Value::integer(start)}, {"end", Value::integer(end)}, {"content", Value::string(content)},
        {"tag", Value::string(QStringLiteral("Ada"))},
        {"tagId", Value::string(QStringLiteral("6F1A2B3C-0000-4000-8000-00000000ABCD"))},
        {"tagColor", Value::integer(0x3366FFFF)}});
}

// The cells and the segments are independent: passing other cells changes those alone and leaves
// the single segment as it is.
Value transcriptV2(const QStringList& cells = {QStringLiteral("Hello there.")})
{
    return dict({{"cells", strings(cells)},
        {"segments", Value::array({segmentRecord(0, 900, QStringLiteral("Hello there."))})}});
}

Value modelRecord(const QString& variant = QStringLiteral("base-ggml"))
{
    return dict({{"variant", Value::string(variant)}, {"lang", Value::string(QStringLiteral("auto"))}});
}

// The two defaults differ, so a reader that mixed up requested and detected would be caught.
Value langRecord(const QString& requested = QStringLiteral("en"), const QString& detected = QStringLiteral("fr"))
{
    return dict({{"requested", Value::string(requested)}, {"detected", Value::string(detected)}});
}

// Has no offsets key, so a document opened from it reports no offsets at all, unlike one with an
// empty array.
Value metadataV2(const QStringList& sources, const QString& variant = QStringLiteral("base-ggml"))
{
    return dict({{"sources", strings(sources)}, {"model", modelRecord(variant)}, {"lang", langRecord()}});
}

// Gives one model of each sort: base-ggml is available and downloaded, large-ggml is available but
// not downloaded, and tiny-ggml is the bundled one to fall back on.
class Catalogue final : public Store::VoiceModelCatalogue {
public:
    QStringList available() const override { return {QStringLiteral("base-ggml"), QStringLiteral("large-ggml")}; }
    QString bundled() const override { return QStringLiteral("tiny-ggml"); }
    bool isDownloaded(const QString& id) const override { return id == QStringLiteral("base-ggml"); }
};

class Panels final : public FilePanels {
public:
    // Empty until a test sets it, which plays a cancelled save panel; it can be changed between
    // two saves.
    std::optional<QUrl> answer;
    std::optional<SaveOptions> asked;
    std::optional<QUrl> runSavePanel(const SaveOptions& options) override
    {
        asked = options;
        return answer;
    }
    std::optional<QUrl> runOpenPanel(const OpenOptions&) override { return std::nullopt; }
};

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Keeps the catalogue that was in place, so that TearDown can put the same one back for
        // tests outside this fixture.
        m_savedCatalogue = Store::VoiceModelCatalogue::replaceShared(std::make_shared<Catalogue>());
    }
    void TearDown() override
    {
        Store::VoiceModelCatalogue::replaceShared(m_savedCatalogue);
        FilePanels::setShared(nullptr);
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Makes the parent folders, so a nested name such as sub/inner.wav works. The assertion needs
    // a function returning void and ends only this helper: after a failed open the test itself
    // goes on.
    static void write(const QString& file, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
    }

    // A package with the given records (none: member left out) and media.
    QUrl package(const QString& name, std::optional<Value> transcript, std::optional<Value> metadata,
        const QStringList& media = {QStringLiteral("talk.wav")})
    {
        // Adds to whatever the folder already holds, so give each package its own name unless a
        // mix is wanted.
        const QString folder = path(name);
        QDir().mkpath(folder);
        if (transcript)
            write(folder + QStringLiteral("/transcript.plist"), PropertyList::toBinary(*transcript));
        if (metadata)
            write(folder + QStringLiteral("/metadata.plist"), PropertyList::toBinary(*metadata));
        // The bytes are no playable audio; opening a document does not depend on decoding its
        // media.
        for (const QString& file : media)
            write(folder + QLatin1Char('/') + file, "RIFF" + file.toUtf8());
        return QUrl::fromLocalFile(folder);
    }

    static QStringList entries(const QString& folder)
    {
        // Hidden entries are included so that a temporary file with a leading dot would show up,
        // and sorting by name lets tests compare with a fixed list.
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
    std::shared_ptr<const Store::VoiceModelCatalogue> m_savedCatalogue;
};

using ContentCase = Document::Content::Errors::Case;

// ---- reading ----

TEST_F(DocumentTest, BrokenPackagesFailWithTheirContentError)
{
    struct Case {
        const char* name;
        // Writes the records, good or bad, into a folder that already holds the medium.
        std::function<void(const QString& folder)> spoil;
        ContentCase expected;
    };
    const QByteArray good = PropertyList::toBinary(transcriptV2());
    const QByteArray goodMeta = PropertyList::toBinary(metadataV2({QStringLiteral("talk.wav")}));
    // Absent and unusable are told apart: an empty file, garbage or a folder under the record's
    // name counts as corrupted, not missing. The transcript is judged first, so the case with
    // neither record reports the missing transcript.
    const QList<Case> cases{
        {"nothing", [](const QString&) {}, ContentCase::transcriptIsMissing},
        {"only metadata", [&](const QString& f) { write(f + "/metadata.plist", goodMeta); },
            ContentCase::transcriptIsMissing},
        {"only transcript", [&](const QString& f) { write(f + "/transcript.plist", good); },
            ContentCase::metadataIsMissing},
        {"empty transcript",
            [&](const QString& f) {
                write(f + "/transcript.plist", "");
                write(f + "/metadata.plist", goodMeta);
            },
            ContentCase::transcriptIsCorrupted},
        {"garbage transcript",
            [&](const QString& f) {
                // Opens with the signature of a binary property list, so it looks like one until
                // its body is parsed.
                write(f + "/transcript.plist", "bplist00 not really");
                write(f + "/metadata.plist", goodMeta);
            },
            ContentCase::transcriptIsCorrupted},
        {"transcript folder",
            [&](const QString& f) {
                QDir().mkpath(f + "/transcript.plist");
                write(f + "/metadata.plist", goodMeta);
            },
            ContentCase::transcriptIsCorrupted},
        {"segment without content",
            [&](const QString& f) {
                // Leaves out content, a key that a segment must have; label, tag and tagId may be
                // absent.
                Value broken = dict({{"cells", strings({})},
                    {"segments", Value::array({dict({{"start", Value::integer(0)}, {"end", Value::integer(1)}})})}});
                write(f + "/transcript.plist", PropertyList::toBinary(broken));
                write(f + "/metadata.plist", goodMeta);
            },
            ContentCase::transcriptIsCorrupted},
        {"garbage metadata",
            [&](const QString& f) {
                write(f + "/transcript.plist", good);
                write(f + "/metadata.plist", "<?xml version=\"1.0\"?><plist><dict><key>x</key>");
            },
            ContentCase::metadataIsCorrupted},
        {"metadata without model",
            [&](const QString& f) {
                write(f + "/transcript.plist", good);
                write(f + "/metadata.plist",
                    PropertyList::toBinary(dict({{"sources", strings({"talk.wav"})}, {"lang", langRecord()}})));
            },
            ContentCase::metadataIsCorrupted},
        {"metadata folder",
            [&](const QString& f) {
                write(f + "/transcript.plist", good);
                QDir().mkpath(f + "/metadata.plist");
            },
            ContentCase::metadataIsCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString::fromUtf8(c.name) + QStringLiteral(".ov"));
        QDir().mkpath(folder);
        write(folder + "/talk.wav", "RIFF");
        c.spoil(folder);
        try {
            Document document(QUrl::fromLocalFile(folder), nullptr);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "opened";
        } catch (const Document::Content::Errors& error) {
            EXPECT_EQ(error.kind(), c.expected);
            EXPECT_FALSE(error.text().isEmpty());
        }
    }
}

TEST_F(DocumentTest, RecordsLargerThanTheStoreCapAreRefusedUnread)
{
    // Well-formed XML records, padded past the cap with white space the
    // parser skips: only their size is wrong.
    const auto padded = [](const QByteArray& plist) {
        // The XML declaration must be the first thing in the file, so the padding goes after it.
        // The padding alone equals the cap; the declaration and the record push the size past it.
        QByteArray bytes("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        bytes.append(QByteArray(Store::maxRecordFileSize, '\n'));
        bytes.append(plist);
        return bytes;
    };
    const QByteArray transcript = padded("<plist version=\"1.0\"><dict><key>cells</key><array><string>Hi</string>"
                                         "</array><key>segments</key><array/></dict></plist>");
    const QByteArray metadata
        = padded("<plist version=\"1.0\"><dict><key>sources</key><array><string>talk.wav</string></array>"
                 "<key>model</key><dict><key>variant</key><string>base-ggml</string><key>lang</key>"
                 "<string>auto</string></dict><key>lang</key><dict><key>requested</key><string>en</string>"
                 "<key>detected</key><string>fr</string></dict></dict></plist>");
    // Shows that the parser accepts both, so the refusals below can come from the size alone.
    ASSERT_NO_THROW(PropertyList::parse(transcript));
    ASSERT_NO_THROW(PropertyList::parse(metadata));

    struct Case {
        const char* name;
        QByteArray transcript;
        QByteArray metadata;
        ContentCase expected;
    };
    // Each case pairs one oversized record with a small good one, so the error names the record
    // that was refused. Too large is reported as corrupted, with no kind of its own.
    const QList<Case> cases{
        {"transcript", transcript, PropertyList::toBinary(metadataV2({"talk.wav"})), ContentCase::transcriptIsCorrupted},
        {"metadata", PropertyList::toBinary(transcriptV2()), metadata, ContentCase::metadataIsCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = path(QString::fromUtf8(c.name) + QStringLiteral(" too large.ov"));
        write(folder + "/talk.wav", "RIFF");
        write(folder + "/transcript.plist", c.transcript);
        write(folder + "/metadata.plist", c.metadata);
        try {
            Document document(QUrl::fromLocalFile(folder), nullptr);
            ADD_FAILURE() << "opened";
        } catch (const Document::Content::Errors& error) {
            EXPECT_EQ(error.kind(), c.expected);
        }
    }
}

TEST_F(DocumentTest, ARegularFileNamedLikeAPackageIsNoDocument)
{
    write(path("plain.ov"), PropertyList::toBinary(transcriptV2()));
    try {
        Document document(QUrl::fromLocalFile(path("plain.ov")), nullptr);
        FAIL() << "opened";
    } catch (const Document::Errors& error) {
        EXPECT_EQ(error.kind(), Document::Errors::Case::format);
    }
    // Nothing exists at this path; any Core::Error will do, and no kind is fixed.
    EXPECT_THROW(Document(QUrl::fromLocalFile(path("missing.ov")), nullptr), Core::Error);
}

TEST_F(DocumentTest, EveryOlderVersionOpens)
{
    // The first version has no cells key. Its justified pieces become the cells, so "Old" and "
    // text." are expected with the leading space kept.
    const Value v1Transcript = dict({{"plain", Value::string(QStringLiteral("Old text."))},
        {"justified", strings({"Old", " text."})}, {"segments", Value::array({segmentRecord(5, 10, "Old text.")})}});
    const QDateTime expiry = QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC);
    struct Case {
        const char* name;
        Value transcript;
        Value metadata;
        QStringList cells;
        QStringList sources;
        // Empty optional when the record has no offsets key, empty list when it has an empty
        // array; the two must stay distinct.
        std::optional<QList<double>> offsets;
        bool hasLinks;
    };
    // Metadata v1 names its medium with a single source string, v2 turns that into a sources list,
    // v3 adds offsets, and v4 adds the download and share links.
    const QList<Case> cases{
        {"transcript v1, metadata v1", v1Transcript,
            dict({{"source", Value::string("talk.wav")}, {"model", modelRecord()}, {"lang", langRecord()}}),
            {"Old", " text."}, {"talk.wav"}, std::nullopt, false},
        {"metadata v2", transcriptV2(), metadataV2({"talk.wav", "second.wav"}), {"Hello there."},
            {"talk.wav", "second.wav"}, std::nullopt, false},
        {"metadata v3", transcriptV2(),
            dict({{"sources", strings({"talk.wav", "second.wav"})},
                {"offsets", Value::array({Value::real(0.0), Value::real(12.5)})}, {"model", modelRecord()},
                {"lang", langRecord()}}),
            {"Hello there."}, {"talk.wav", "second.wav"}, QList<double>{0.0, 12.5}, false},
        {"metadata v4", transcriptV2(),
            dict({{"sources", strings({"talk.wav"})}, {"offsets", Value::array()}, {"model", modelRecord()},
                {"lang", langRecord()},
                {"downloaded_url", dict({{"relative", Value::string("https://example.com/talk.mp3")}})},
                {"share_link_url", dict({{"relative", Value::string("https://example.com/s/1")}})},
                {"share_link_expiry", Value::date(expiry)}}),
            {"Hello there."}, {"talk.wav"}, QList<double>{}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both media are written each time, so a case that lists talk.wav alone also shows that an
        // unlisted file is not picked up.
        const QUrl url
            = package(QString::fromUtf8(c.name) + ".ov", c.transcript, c.metadata, {"talk.wav", "second.wav"});
        const Document document(url, nullptr);
        EXPECT_EQ(document.content().transcript.cells, c.cells);
        ASSERT_EQ(document.content().transcript.segments.size(), 1);
        EXPECT_EQ(document.content().transcript.segments[0].tag, QStringLiteral("Ada"));
        EXPECT_EQ(document.content().transcript.segments[0].tagColor, 0x3366FFFFu);
        EXPECT_EQ(document.content().metadata.sources, c.sources);
        EXPECT_EQ(document.offsets(), c.offsets);
        EXPECT_EQ(document.sources().size(), c.sources.size());
        EXPECT_EQ(document.lang()->requested(), Sonari::VoiceLanguage::en);
        EXPECT_EQ(document.lang()->detected(), Sonari::VoiceLanguage::fr);
        // Links absent from the older records must read as empty, not as an error.
        EXPECT_EQ(document.downloadedURL().has_value(), c.hasLinks);
        if (c.hasLinks) {
            EXPECT_EQ(*document.downloadedURL(), QUrl("https://example.com/talk.mp3"));
            EXPECT_EQ(*document.shareLinkExpiry(), expiry);
        }
    }
}

TEST_F(DocumentTest, XmlRecordsAreRead)
{
    const QString folder = path("xml.ov");
    QDir().mkpath(folder);
    write(folder + "/talk.wav", "RIFF");
    write(folder + "/transcript.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>cells</key><array><string>Hi</string></array>
<key>segments</key><array><dict><key>start</key><integer>1</integer><key>end</key><integer>2</integer>
<key>content</key><string>Hi</string><key>label</key><string>Question</string></dict></array></dict></plist>)");
    write(folder + "/metadata.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>sources</key><array><string>talk.wav</string></array>
<key>model</key><dict><key>variant</key><string>base-ggml</string><key>lang</key><string>auto</string></dict>
<key>lang</key><dict><key>requested</key><string>various</string><key>detected</key><string>auto</string></dict>
</dict></plist>)");
    const Document document(QUrl::fromLocalFile(folder), nullptr);
    const Document::Content::Segment& segment = document.content().transcript.segments.at(0);
    // The label is optional and the other segments in this file have none; here it is present
    // while the tag fields are left out.
    EXPECT_EQ(segment.label, QStringLiteral("Question"));
    EXPECT_FALSE(segment.tag.has_value());
    EXPECT_FALSE(segment.tagId.has_value());
    // "various" and "auto" are accepted beside ordinary language codes.
    EXPECT_EQ(document.lang()->requested(), Sonari::VoiceLanguage::various);
    EXPECT_EQ(document.lang()->detected(), Sonari::VoiceLanguage::auto_);
}

TEST_F(DocumentTest, OnlyPlainMemberFilesBecomeSources)
{
    const QString outside = path("secret.txt");
    write(outside, "private");
    // The last name is the one acceptable. The others are paths that leave the folder, a name
    // inside a subfolder, dot entries, an empty name, a link to a file outside, a folder, and a
    // file that is not there.
    const QStringList listed{"../secret.txt", "/etc/passwd", "sub/inner.wav", "..", ".", "", "outward.wav",
        "folder.wav", "missing.wav", "good.wav"};
    // sub/inner.wav is really written, so its refusal comes from lying in a subfolder and not from
    // a missing file.
    const QUrl url = package("crafted.ov", transcriptV2(), metadataV2(listed), {"good.wav", "sub/inner.wav"});
    QFile::link(outside, path("crafted.ov/outward.wav"));
    QDir().mkpath(path("crafted.ov/folder.wav"));

    // Unacceptable names are skipped rather than failing the whole document, as long as one source
    // is left.
    const Document document(url, nullptr);
    ASSERT_EQ(document.sources().size(), 1);
    EXPECT_EQ(QFileInfo(document.sources()[0].toLocalFile()).fileName(), QStringLiteral("good.wav"));

    // With nothing acceptable left, the package is no document.
    const QUrl none = package("none.ov", transcriptV2(), metadataV2({"../secret.txt", "/etc/passwd"}), {});
    try {
        Document refused(none, nullptr);
        FAIL() << "opened";
    } catch (const Document::Errors& error) {
        EXPECT_EQ(error.kind(), Document::Errors::Case::format);
    }
}

TEST_F(DocumentTest, AMediumListedManyTimesIsTakenOnce)
{
    QStringList listed;
    Value::Array offsets;
    // Even positions name talk.wav and odd ones its alias, and each offset equals its position, so
    // the offset that survives tells which listing was taken.
    for (int i = 0; i < 20000; ++i) {
        listed.append(i % 2 ? QStringLiteral("alias.wav") : QStringLiteral("talk.wav"));
        offsets.push_back(Value::real(i));
    }
    listed.append(QStringLiteral("other.wav"));
    offsets.push_back(Value::real(-1));
    const Value metadata = dict({{"sources", strings(listed)}, {"offsets", Value::array(std::move(offsets))},
        {"model", modelRecord()}, {"lang", langRecord()}});
    const QUrl url = package("repeated.ov", transcriptV2(), metadata, {"talk.wav", "other.wav"});
    // A link inside the package is the same medium under another name.
    ASSERT_TRUE(QFile::link(path("repeated.ov/talk.wav"), path("repeated.ov/alias.wav")));

    const Document document(url, nullptr);
    ASSERT_EQ(document.sources().size(), 2);
    EXPECT_TRUE(document.sources()[0].toLocalFile().endsWith("/talk.wav"));
    EXPECT_TRUE(document.sources()[1].toLocalFile().endsWith("/other.wav"));
    // The first listing wins: talk.wav keeps 0.0 from position 0, the 19,999 repeats drop out with
    // their offsets, and other.wav at position 20000 brings its -1.0.
    EXPECT_EQ(document.offsets(), (QList<double>{0.0, -1.0}));
    EXPECT_EQ(Document::fromContent(url, listed), document.sources());
}

TEST_F(DocumentTest, MoreMediaThanAJobCanPlayAreRefused)
{
    QStringList media;
    // The <= makes one file more than the limit.
    for (qsizetype i = 0; i <= Document::maxSources; ++i)
        media.append(QStringLiteral("part %1.wav").arg(i));
    const QUrl tooMany = package("many.ov", transcriptV2(), metadataV2(media), media);
    try {
        Document document(tooMany, nullptr);
        FAIL() << "opened";
    } catch (const Document::Errors&) {
        FAIL() << "refused as corrupted, which says nothing about why";
    } catch (const Core::Error& error) {
        EXPECT_TRUE(error.userMessage().contains(QString::number(Document::maxSources)))
            << error.userMessage().toStdString();
    }

    // One fewer gives exactly the limit, which must still open.
    media.removeLast();
    const Document atTheLimit(package("enough.ov", transcriptV2(), metadataV2(media), media), nullptr);
    EXPECT_EQ(atTheLimit.sources().size(), Document::maxSources);
}

TEST_F(DocumentTest, OffsetsStayWithTheirSourcesWhenOneIsMissing)
{
    const Value metadata = dict({{"sources", strings({"a.wav", "b.wav", "c.wav"})},
        {"offsets", Value::array({Value::real(1), Value::real(2), Value::real(3)})}, {"model", modelRecord()},
        {"lang", langRecord()}});
    // Only b.wav is on disk. Its offset is the second, 2.0; pairing offsets with the surviving
    // sources by position would give it 1.0 instead.
    const Document document(package("gaps.ov", transcriptV2(), metadata, {"b.wav"}), nullptr);
    ASSERT_EQ(document.sources().size(), 1);
    EXPECT_TRUE(document.sources()[0].toLocalFile().endsWith("/b.wav"));
    EXPECT_EQ(document.offsets(), QList<double>{2.0});
}

TEST_F(DocumentTest, ModelsAndLanguagesResolveOnThisMachine)
{
    struct Case {
        QString variant;
        QString expected;
    };
    // A downloaded model is kept. One that is available but not downloaded, and one the catalogue
    // does not know, both fall back to the bundled tiny-ggml.
    for (const Case& c : QList<Case>{{"base-ggml", "base-ggml"}, {"large-ggml", "tiny-ggml"}, {"gone", "tiny-ggml"}})
        EXPECT_EQ(Document::fromContent(c.variant), c.expected) << qPrintable(c.variant);

    EXPECT_EQ(Document::languageFromContent("various"), Sonari::VoiceLanguage::various);
    EXPECT_EQ(Document::languageFromContent("auto"), Sonari::VoiceLanguage::auto_);
    EXPECT_EQ(Document::languageFromContent("de"), Sonari::VoiceLanguage::de);
    EXPECT_EQ(Document::storedCode(Sonari::VoiceLanguage::various), QStringLiteral("various"));
    // Codes are case-sensitive, so "Various" is refused although "various" is accepted.
    for (const QString& bad : {QString(), QStringLiteral("xx"), QStringLiteral("Various")})
        EXPECT_THROW(Document::languageFromContent(bad), Document::Errors) << qPrintable(bad);

    // The requested language is sound, so the unknown detected one is enough to refuse the
    // document.
    const Value metadata
        = dict({{"sources", strings({"talk.wav"})}, {"model", modelRecord()}, {"lang", langRecord("en", "klingon")}});
    EXPECT_THROW(Document(package("badlang.ov", transcriptV2(), metadata), nullptr), Document::Errors);
}

TEST_F(DocumentTest, NameDropsOnlyTheLastExtensionAndEqualityFollowsMediaAndModel)
{
    // The extension is cut at the last dot, so the year and "final" stay in the name.
    const Document dotted(package("talk.2024.final.ov", transcriptV2(), metadataV2({"talk.wav"})), nullptr);
    EXPECT_EQ(dotted.name(), QStringLiteral("talk.2024.final"));
    EXPECT_EQ(dotted.location(), QUrl::fromLocalFile(path("talk.2024.final.ov")));

    // Another folder, name and transcript, but the same medium name and model: these count as
    // equal, so equality says nothing about the text. Equal documents need equal hashes, or a
    // QHash could hold both.
    const Document other(package("other.ov", transcriptV2({"Different"}), metadataV2({"talk.wav"})), nullptr);
    EXPECT_TRUE(dotted == other);
    EXPECT_EQ(qHash(dotted), qHash(other));
    // Whether compared as stored or after falling back to tiny-ggml, large-ggml differs from
    // base-ggml.
    const Document otherModel(package("model.ov", transcriptV2(), metadataV2({"talk.wav"}, "large-ggml")), nullptr);
    EXPECT_FALSE(dotted == otherModel);
    const Document otherMedia(
        package("media.ov", transcriptV2(), metadataV2({"talk.wav", "b.wav"}), {"talk.wav", "b.wav"}), nullptr);
    EXPECT_FALSE(dotted == otherMedia);
}

// ---- writing ----

TEST_F(DocumentTest, WritingKeepsMembersAlreadyThere)
{
    const Document document(package("source.ov", transcriptV2(), metadataV2({"talk.wav"})), nullptr);
    Document::Node folder = Document::Node::directory();
    // Not a readable record on purpose: if addTo() replaced the member, these bytes would be gone.
    folder.members()->insert("metadata.plist", Document::Node::regularFile("kept", "metadata.plist"));
    document.content().addTo(folder);
    EXPECT_EQ(folder.members()->keys(), (QStringList{"metadata.plist", "transcript.plist"}));
    EXPECT_EQ(folder.members()->value("metadata.plist").contents(), QByteArray("kept"));

    // A file node has no members to add to, so the write must be refused with the saving kind.
    Document::Node file = Document::Node::regularFile("x", "x");
    try {
        document.content().addTo(file);
        FAIL() << "wrote into a file";
    } catch (const Document::Content::Errors& error) {
        EXPECT_EQ(error.kind(), ContentCase::saving);
        EXPECT_EQ(error.text(), QStringLiteral("Unable to create nested files"));
    }
}

TEST_F(DocumentTest, SavingPlacesAWholePackageAndReplacesOnlyPackages)
{
    Document document(package("source.ov", transcriptV2(), metadataV2({"talk.wav"})), nullptr);
    QDir().mkpath(path("out"));

    // A new place.
    document.saveTo(QUrl::fromLocalFile(path("out/new.ov")));
    // The listing is complete, so it shows that the medium was copied along with both records and
    // that nothing extra was put in.
    EXPECT_EQ(entries(path("out/new.ov")), (QStringList{"metadata.plist", "talk.wav", "transcript.plist"}));
    EXPECT_EQ(
        Document(QUrl::fromLocalFile(path("out/new.ov")), nullptr).content().transcript, document.content().transcript);

    // Over an older package: replaced whole.
    package("out/old.ov", transcriptV2({"old"}), metadataV2({"talk.wav"}), {"talk.wav", "stale.wav"});
    // The older package also holds stale.wav. Merging into the folder would leave it there, so its
    // absence from the listing below rules that out.
    document.saveTo(QUrl::fromLocalFile(path("out/old.ov")));
    EXPECT_EQ(entries(path("out/old.ov")), (QStringList{"metadata.plist", "talk.wav", "transcript.plist"}));
    EXPECT_EQ(Document(QUrl::fromLocalFile(path("out/old.ov")), nullptr).content().transcript.cells,
        QStringList{"Hello there."});

    // Over a folder that is no package, or a file: left as it was.
    write(path("out/photos.ov/holiday.jpg"), "JPEG");
    try {
        document.saveTo(QUrl::fromLocalFile(path("out/photos.ov")));
        FAIL() << "saved over a folder";
    } catch (const Document::Errors& error) {
        // The .ov name is not enough: a folder without the records is not taken for a package, and
        // the message names the folder so the user can tell which.
        EXPECT_EQ(error.kind(), Document::Errors::Case::saving);
        EXPECT_TRUE(error.userMessage().contains("photos.ov"));
    }
    EXPECT_EQ(entries(path("out/photos.ov")), QStringList{"holiday.jpg"});

    write(path("out/notes.ov"), "notes");
    try {
        document.saveTo(QUrl::fromLocalFile(path("out/notes.ov")));
        FAIL() << "saved over a file";
    } catch (const Document::Errors& error) {
        // A plain file gets a different kind from the folder above, and conflictKind() says what
        // was in the way.
        EXPECT_EQ(error.kind(), Document::Errors::Case::conflict);
        EXPECT_EQ(error.conflictKind(), Document::Conflict::regularFile);
    }
    QFile notes(path("out/notes.ov"));
    ASSERT_TRUE(notes.open(QIODevice::ReadOnly));
    EXPECT_EQ(notes.readAll(), QByteArray("notes"));

    // Nothing half-made or set aside is left behind.
    EXPECT_EQ(entries(path("out")), (QStringList{"new.ov", "notes.ov", "old.ov", "photos.ov"}));
}

TEST_F(DocumentTest, AMissingMediumFailsTheSaveAndKeepsTheOldPackage)
{
    Document document(package("source.ov", transcriptV2(), metadataV2({"talk.wav"})), nullptr);
    package("out/kept.ov", transcriptV2({"old"}), metadataV2({"talk.wav"}), {"talk.wav"});
    // Removed after the document was opened, so opening succeeds and the save is what runs into
    // the missing file.
    QFile::remove(path("source.ov/talk.wav"));
    try {
        document.saveTo(QUrl::fromLocalFile(path("out/kept.ov")));
        FAIL() << "saved without its medium";
    } catch (const Document::Errors& error) {
        EXPECT_EQ(error.kind(), Document::Errors::Case::saving);
    }
    // A failed save must leave the old package readable, whether it was never touched or put back.
    EXPECT_EQ(
        Document(QUrl::fromLocalFile(path("out/kept.ov")), nullptr).content().transcript.cells, QStringList{"old"});
    // A partly built package left beside it would appear as a second entry.
    EXPECT_EQ(entries(path("out")), QStringList{"kept.ov"});
}

TEST_F(DocumentTest, SaveAsksWhereAndShowsTheResult)
{
    auto panels = std::make_shared<Panels>();
    FilePanels::setShared(panels);
    Document document(package("Interview.ov", transcriptV2(), metadataV2({"talk.wav"})), nullptr);
    QList<QUrl> shown;
    const auto reveal = [&](const QUrl& url) { shown.append(url); };

    // The panels have no answer yet, so this save is cancelled: it returns false and reveals
    // nothing.
    EXPECT_FALSE(document.save(reveal));
    ASSERT_TRUE(panels->asked);
    // The options stay recorded even for a cancelled panel. The suggested name keeps the
    // extension, unlike name().
    EXPECT_EQ(panels->asked->suggestedName, QStringLiteral("Interview.ov"));
    EXPECT_EQ(panels->asked->message, QStringLiteral("Select where to save the document"));
    EXPECT_TRUE(shown.isEmpty());

    panels->answer = QUrl::fromLocalFile(path("chosen.ov"));
    EXPECT_TRUE(document.save(reveal));
    // Revealed once, with the address from the panel; the first, cancelled save added nothing.
    EXPECT_EQ(shown, QList<QUrl>{*panels->answer});
    EXPECT_TRUE(QFileInfo(path("chosen.ov/transcript.plist")).isFile());
}

} // namespace
