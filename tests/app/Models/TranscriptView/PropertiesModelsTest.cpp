// The properties sidebar's rules without a display: what it reads from the
// job record, how it formats and counts, what the quality question and the
// source row send, and the settings page of the window toolbar.

#include "../Settings/UsageRecorder.h"

#include "Models/Settings/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Screens/Transcript/Models/PageChoice.h"
#include "Screens/Transcript/Models/PropertiesMetadata.h"
#include "Models/Formatting/PropertyFormatters.h"
#include "Screens/Transcript/Models/QualityFeedback.h"
#include "Screens/Transcript/Models/SourceInfo.h"
#include "Screens/Transcript/Models/SpeakerMetrics.h"
#include "Models/TrascribeJob/Transcript/Tag.h"
#include "Models/TrascribeJob/Transcript/VisibleSegment.h"
#include "Store/Model/StoredJob.h"
#include "Utilities/LogCollector/Clipboard.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace TranscriptView;
namespace F = TranscriptView::PropertyFormatters;
using Model::Tag;
using Model::VisibleSegment;

// ---- what the sidebar reads from the job record ----

Store::StoredArtefact original(std::optional<double> duration)
{
    // Only the duration differs between the artefacts the tests build; the other fields are fixed
    // filler.
    Store::StoredArtefact artefact;
    artefact.name = QStringLiteral("or_");
    artefact.ext = QStringLiteral("wav");
    artefact.duration = duration;
    return artefact;
}

Store::StoredInput input(const char* path)
{
    return {QString(), QStringLiteral("wav"), QUrl::fromLocalFile(QString::fromUtf8(path))};
}

TEST(PropertiesMetadata, TakesTheDatesAndTheLongestOriginal)
{
    Store::StoredJob job;
    job.timestamp = QDateTime(QDate(2025, 3, 5), QTime(14, 7));
    job.modified = QDateTime(QDate(2025, 3, 6), QTime(9, 30));
    // The longest duration wins, so the result is 12.5 and not the sum 22.5. The original without
    // a duration is passed over and does not void the others.
    job.originals = {original(10.0), original(12.5), original(std::nullopt)};
    const PropertiesMetadata metadata = PropertiesMetadata::from(job);
    EXPECT_EQ(metadata.audioDuration, 12.5);
    EXPECT_EQ(metadata.createdDate, job.timestamp);
    EXPECT_EQ(metadata.modifiedDate, job.modified);

    // When no original has a duration the result stays empty; it does not become zero.
    job.originals = {original(std::nullopt)};
    EXPECT_EQ(PropertiesMetadata::from(job).audioDuration, std::nullopt);
}

// One row of the source table: the three job fields that decide the source, and the source
// expected from them. An empty expectation means that the job has no source to show.
struct MetadataSourceCase {
    const char* name;
    Store::JobCategory category;
    std::optional<QUrl> downloadedURL;
    QList<Store::StoredInput> inputs;
    std::optional<SourceInfo> expected;
};

// GoogleTest finds this overload by the argument's type and prints the row's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const MetadataSourceCase& c, std::ostream* out)
{
    *out << c.name;
}

class MetadataSource : public ::testing::TestWithParam<MetadataSourceCase> { };

TEST_P(MetadataSource, IsTheDownloadAddressElseTheInputsInOrder)
{
    const MetadataSourceCase& c = GetParam();
    Store::StoredJob job;
    job.category = c.category;
    job.downloadedURL = c.downloadedURL;
    job.inputs = c.inputs;
    EXPECT_EQ(PropertiesMetadata::from(job).sourceInfo, c.expected);
}

const QUrl page(QStringLiteral("https://media.example.org/talks/42?t=1"));

// The address counts only for a download job that has one; a standard job with an address still
// shows its files. The row with b.wav before a.wav shows that inputs keep their stored order and
// are not sorted. The closing lambda names each test after its row, so row names must be unique
// and hold only characters that GoogleTest accepts in test names.
INSTANTIATE_TEST_SUITE_P(Jobs, MetadataSource,
    ::testing::Values(MetadataSourceCase{"DownloadWithAddress", Store::JobCategory::download, page, {input("/in/a.wav")},
                          SourceInfo::url(page)},
        MetadataSourceCase{"DownloadWithoutAddress", Store::JobCategory::download, std::nullopt,
            {input("/in/b.wav"), input("/in/a.wav")},
            SourceInfo::files({QUrl::fromLocalFile("/in/b.wav"), QUrl::fromLocalFile("/in/a.wav")})},
        MetadataSourceCase{"OtherKindWithAddress", Store::JobCategory::standard, page, {input("/in/a.wav")},
            SourceInfo::files({QUrl::fromLocalFile("/in/a.wav")})},
        MetadataSourceCase{"NoInputs", Store::JobCategory::standard, std::nullopt, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PropertiesMetadata, OnlyASpeakerOtherThanTheUnassignedOneCounts)
{
    // Each call makes a new id, so two tags stay distinct speakers even when their names are
    // alike.
    const auto tag
        = [](const char* name) { return std::make_shared<Tag>(QUuid::createUuid(), QString::fromUtf8(name)); };
    EXPECT_FALSE(hasSpeakers({}));
    EXPECT_FALSE(hasSpeakers({tag("Unknown")}));
    // The unassigned speaker is recognised by its exact name. A different case, or the trailing
    // space in the next check, makes it a speaker that counts.
    EXPECT_TRUE(hasSpeakers({tag("Unknown"), tag("unknown")}));
    EXPECT_TRUE(hasSpeakers({tag("Unknown ")}));
}

// ---- formatters ----

struct DurationCase {
    // Empty stands for a job whose duration is not known, which is expected to read the same as a
    // value that cannot be shown.
    std::optional<double> seconds;
    const char* expected;
};

void PrintTo(const DurationCase& c, std::ostream* out)
{
    *out << (c.seconds ? std::to_string(*c.seconds) : std::string("none"));
}

class Duration : public ::testing::TestWithParam<DurationCase> { };

TEST_P(Duration, ShowsWholeSecondsOrNotAvailable)
{
    EXPECT_EQ(F::formatDuration(GetParam().seconds), QString::fromUtf8(GetParam().expected));
}

// Fractions are cut off, not rounded: 3599.99 stays at 0:59:59. 37230 s is 10 h, 20 min and 30 s;
// minutes and seconds are padded to two digits while hours are not. NaN, both infinities and a
// finite value as large as 1e300 give the text for a missing duration.
INSTANTIATE_TEST_SUITE_P(Values, Duration,
    ::testing::Values(DurationCase{0.0, "0:00:00"}, DurationCase{3599.99, "0:59:59"}, DurationCase{307.9, "0:05:07"},
        DurationCase{37230.0, "10:20:30"}, DurationCase{std::nullopt, "N/A"},
        DurationCase{std::numeric_limits<double>::quiet_NaN(), "N/A"},
        DurationCase{std::numeric_limits<double>::infinity(), "N/A"},
        DurationCase{-std::numeric_limits<double>::infinity(), "N/A"}, DurationCase{1e300, "N/A"}));

TEST(PropertyFormatters, DatesFollowTheLocaleAndNumbersAreGrouped)
{
    const QDateTime date(QDate(2025, 10, 5), QTime(14, 7));
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(F::formatDate(date, english), QStringLiteral("5 Oct 2025 at 14:07"));
    // Only the month's name follows the locale. The order of the parts, the word "at" and the
    // 24-hour time stay the same.
    EXPECT_EQ(F::formatDate(date, german), QStringLiteral("5 Okt. 2025 at 14:07"));
    EXPECT_EQ(F::formatDate(std::nullopt, english), QStringLiteral("N/A"));
    EXPECT_EQ(F::formatNumber(12345, english), QStringLiteral("12,345"));
    EXPECT_EQ(F::formatNumber(12345, german), QStringLiteral("12.345"));
    QLocale ungrouped = english;
    // The locale is told to leave out separators, yet the number must still be grouped, so the
    // formatter may not simply pass the locale's own options through.
    ungrouped.setNumberOptions(QLocale::OmitGroupSeparator);
    EXPECT_EQ(F::formatNumber(12345, ungrouped), QStringLiteral("12,345"));
}

TEST(PropertyFormatters, WordsAreSeparatedBySpacesOnlyAndCharactersAreGraphemes)
{
    // The newline does not split, so "fghij\nklmno" is one word, and the two spaces in a row do
    // not produce an empty word between them.
    EXPECT_EQ(F::wordCount(QStringLiteral("abcde  fghij\nklmno")), 2);
    // Spaces and the newline count as well: 5 + 2 + 5 + 1 + 5 = 18.
    EXPECT_EQ(F::characterCount(QStringLiteral("abcde  fghij\nklmno")), 18);
    EXPECT_EQ(F::wordCount(QStringLiteral("a\tb")), 1);
    EXPECT_EQ(F::wordCount(QString()), 0);
    // An accent combined with its letter, and a flag of two code points.
    EXPECT_EQ(F::characterCount(QStringLiteral("e\u0301 \U0001F1E9\U0001F1EA")), 3);
    EXPECT_EQ(F::characterCount(QString()), 0);
}

TEST(PropertyFormatters, EngineLabelsAndKeysDiffer)
{
    EXPECT_EQ(F::engineLabel(Sonari::VoiceProvider::openAICloud), QStringLiteral("OpenAI"));
    EXPECT_EQ(F::engineLabel(Sonari::VoiceProvider::parakeet), QStringLiteral("Parakeet"));
    // The raw value is not the label: it is what the quality report further down sends as its
    // engine, so changing the label must leave it alone.
    EXPECT_EQ(Sonari::VoiceProvider(Sonari::VoiceProvider::parakeet).rawValue(), QStringLiteral("nvidia"));
}

// ---- per-speaker metrics ----

// Speakers in tag order Ben, Unknown, Ana, Cleo (no segments):
//   Ana  0–61500 ms "one two", 70000–70400 ms "three four"
//   Ben  1000–3000 ms "five six seven eight"
//   Unknown  80000–81000 ms "noise"
class MetricsFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters twice: segment() picks a speaker by index in this list, and the
        // metrics use it to settle ties. It must be filled before the first segment is added.
        for (const char* name : {"Ben", "Unknown", "Ana", "Cleo"})
            m_tags.append(std::make_shared<Tag>(QUuid::createUuid(), QString::fromUtf8(name)));
        // Ana's segments are added before Ben's although Ben comes first among the tags. A tie
        // settled by the order of segments would therefore show up as Ana ahead of Ben.
        segment(0, 61500, "one two", 2);
        segment(70000, 70400, "three four", 2);
        segment(1000, 3000, "five six seven eight", 0);
        segment(80000, 81000, "noise", 1);
    }

    void segment(std::int64_t start, std::int64_t end, const char* text, int tag)
    {
        // The list's current size serves as the id, which gives each segment a different one.
        m_segments.append(std::make_shared<VisibleSegment>(QString::number(m_segments.size()), start, end,
            QString::fromUtf8(text), m_tags[tag], std::nullopt, std::nullopt, nullptr, std::nullopt));
    }

    // Turns the computed entries into "name=value" texts in the order they were returned, so that
    // one comparison checks the order, the selection of speakers and the formatting.
    QStringList shown(SpeakerMetric metric) const
    {
        QStringList rows;
        for (const auto& entry : SpeakerMetrics::compute(m_tags, m_segments, metric))
            rows << entry.tag->content() + u'=' + entry.displayValue;
        return rows;
    }

    QList<std::shared_ptr<Tag>> m_tags;
    QList<std::shared_ptr<VisibleSegment>> m_segments;
};

TEST_F(MetricsFixture, EachMetricListsTheNamedSpeakersByValueInTagOrderOnTies)
{
    // Ben and Ana both have four words, so the order of the tags puts Ben first. Cleo is listed
    // with zero although she has no segments, while Unknown is left out.
    EXPECT_EQ(shown(SpeakerMetric::words), QStringList({"Ben=4", "Ana=4", "Cleo=0"}));
    // Ana's count is the sum of her two texts, 7 + 10 = 17, with no separator added between
    // segments.
    EXPECT_EQ(shown(SpeakerMetric::characters), QStringList({"Ben=20", "Ana=17", "Cleo=0"}));
    // The percentages below build on these counts: Ana has 2 of all 4 segments and Ben 1 of 4.
    // They are shares of segments, not of words or time.
    EXPECT_EQ(shown(SpeakerMetric::segments), QStringList({"Ana=2", "Ben=1", "Cleo=0"}));
    // The unassigned speaker's segment counts in the whole: the shares stay
    // below 100.
    EXPECT_EQ(shown(SpeakerMetric::percentage), QStringList({"Ana=50%", "Ben=25%", "Cleo=0%"}));
    // Ana speaks for 61500 + 400 = 61900 ms, shown as 1:01 because the part below a second is cut
    // off.
    EXPECT_EQ(shown(SpeakerMetric::time), QStringList({"Ana=1:01", "Ben=0:02", "Cleo=0:00"}));
    // The value used for sorting keeps the fraction that the displayed text drops.
    EXPECT_DOUBLE_EQ(SpeakerMetrics::compute(m_tags, m_segments, SpeakerMetric::time).first().value, 61.9);
}

TEST_F(MetricsFixture, WithoutSegmentsEveryShareIsZeroAndWithoutSpeakersTheListIsEmpty)
{
    // With no segments the total is zero, so a share must not be computed by dividing by it. The
    // three named speakers are still listed.
    EXPECT_EQ(SpeakerMetrics::compute(m_tags, {}, SpeakerMetric::percentage).size(), 3);
    EXPECT_EQ(shown(SpeakerMetric::percentage).size(), 3);
    for (const auto& entry : SpeakerMetrics::compute(m_tags, {}, SpeakerMetric::percentage))
        EXPECT_EQ(entry.displayValue, QStringLiteral("0%"));
    // The only speaker passed in is the unassigned one, so nothing is listed even though a segment
    // belongs to it.
    EXPECT_TRUE(SpeakerMetrics::compute({m_tags[1]}, m_segments, SpeakerMetric::words).isEmpty());
}

TEST(SpeakerMetric, FiveClicksComeBackAndAnUnknownStoredTextStartsAtWords)
{
    for (const char* start : {"words", "characters", "segments", "percentage", "time"}) {
        QString stored = QString::fromUtf8(start);
        // Each click goes through the stored text: next() reads it and returns the following
        // metric, and rawValue() turns that into the text for the next round. There are five
        // metrics, so five clicks complete the circle from any start.
        for (int click = 0; click < 5; ++click)
            stored = SpeakerMetrics::rawValue(SpeakerMetrics::next(stored));
        EXPECT_EQ(stored, QString::fromUtf8(start));
    }
    EXPECT_EQ(SpeakerMetrics::next(QStringLiteral("Words")), SpeakerMetric::characters);
    // A text that names no metric is taken as words, so the first click already moves on to
    // characters.
    EXPECT_EQ(SpeakerMetrics::next(QString()), SpeakerMetric::characters);
    // Time is the last metric, and the step after it wraps round to words.
    EXPECT_EQ(SpeakerMetrics::next(QStringLiteral("time")), SpeakerMetric::words);
    EXPECT_EQ(SpeakerMetrics::title(SpeakerMetrics::metricFrom(QStringLiteral("bogus"))),
        QStringLiteral("Words per Speaker"));
}

// ---- the quality question ----

TEST(QualityFeedback, DurationIsTheShortestDecimalWithAPoint)
{
    // A whole number keeps one decimal, so the text always reads as a fraction.
    EXPECT_EQ(QualityFeedback::durationText(60.0), QStringLiteral("60.0"));
    EXPECT_EQ(QualityFeedback::durationText(754.32), QStringLiteral("754.32"));
    // The sum is not exactly 0.3 in binary, and all the digits needed to read back the same double
    // are kept.
    EXPECT_EQ(QualityFeedback::durationText(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
    // A missing duration is sent as zero here, whereas the sidebar's formatter shows N/A for it.
    EXPECT_EQ(QualityFeedback::durationText(std::nullopt), QStringLiteral("0.0"));
}

TEST(QualityFeedback, SendsTheJobsDescriptionByTheAnswer)
{
    UsageRecorder usage;
    QualityFeedback::Facts facts;
    facts.language = QStringLiteral("English");
    facts.model = QStringLiteral("parakeet-v3");
    facts.provider = Sonari::VoiceProvider::parakeet;
    facts.audioDuration = 60.0;
    // The same text as in the counting test above, so the report must hold 18 characters and 2
    // words. The text itself is not among the parameters sent.
    facts.plain = QStringLiteral("abcde  fghij\nklmno");
    facts.segmentCount = 3;
    facts.speakerCount = 2;
    QualityFeedback::track(true, facts);
    // Facts left at their defaults still send all eight parameters: texts are empty, counts are
    // "0" and the engine is openAI. The answer only changes the name of the report.
    QualityFeedback::track(false, QualityFeedback::Facts{});
    const Sink::Parameters sent{{"language", "English"}, {"model", "parakeet-v3"}, {"engine", "nvidia"},
        {"duration", "60.0"}, {"characterCount", "18"}, {"wordCount", "2"}, {"speakerCount", "2"},
        {"segmentCount", "3"}};
    const Sink::Parameters empty{{"language", ""}, {"model", ""}, {"engine", "openAI"}, {"duration", "0.0"},
        {"characterCount", "0"}, {"wordCount", "0"}, {"speakerCount", "0"}, {"segmentCount", "0"}};
    EXPECT_EQ(usage.reports(),
        QList<UsageReport>({{"App_Transcript_Quality_Accurate", sent}, {"App_Transcript_Quality_NotAccurate", empty}}));
}

// ---- the source row ----

class RecordingClipboard final : public Clipboard {
public:
    // Returns true so that a copy through this clipboard counts as successful; the texts are kept
    // in the order they were set.
    bool setText(const QString& text) override
    {
        texts << text;
        return true;
    }
    QStringList texts;
};

class SourceRowTest : public ::testing::Test {
protected:
    // The clipboard is shared beyond this fixture, so it is replaced before each test and reset
    // afterwards. Otherwise later tests would write into this one's recorder.
    void SetUp() override { Clipboard::setShared(m_clipboard); }
    void TearDown() override { Clipboard::setShared(nullptr); }

    // Records the address instead of launching anything. The returned function captures the
    // fixture, so it may only be called while the test runs.
    SourceRow::Opener opener()
    {
        return [this](const QUrl& address) { m_opened << address; };
    }
    SourceRow::Reveal revealer()
    {
        // Appends the files to one flat list, so it shows which files were passed but not how they
        // were grouped into calls.
        return [this](const QList<QUrl>& files) { m_revealed << files; };
    }

    UsageRecorder m_usage;
    std::shared_ptr<RecordingClipboard> m_clipboard = std::make_shared<RecordingClipboard>();
    QList<QUrl> m_opened;
    QList<QUrl> m_revealed;
};

TEST_F(SourceRowTest, AWebAddressShowsItsHostOpensAndCopiesWhole)
{
    const QUrl address(QStringLiteral("https://media.example.org/talks/42?t=1"));
    EXPECT_EQ(SourceRow::presentationOf(SourceInfo::url(address)), SourceRow::Presentation::url);
    EXPECT_EQ(SourceRow::urlValue(address), QStringLiteral("media.example.org"));
    EXPECT_EQ(SourceRow::absoluteString(address), QStringLiteral("https://media.example.org/talks/42?t=1"));
    EXPECT_TRUE(SourceRow::open(address, opener()));
    EXPECT_EQ(m_opened, QList<QUrl>({address}));
    // Copying takes the whole address with path and query, and leaves no usage report: the only
    // one expected below comes from opening, and it carries just the host.
    EXPECT_TRUE(SourceRow::copy(address));
    EXPECT_EQ(m_clipboard->texts, QStringList({"https://media.example.org/talks/42?t=1"}));
    EXPECT_EQ(m_usage.reports(),
        QList<UsageReport>({{"App_PropertiesSidebar_source_openURL", {{"host", "media.example.org"}}}}));

    // A host that is not plain ASCII is shown and sent percent-encoded.
    EXPECT_EQ(
        SourceRow::urlValue(QUrl(QStringLiteral("http://bücher.example/x"))), QStringLiteral("xn--bcher-kva.example"));
}

TEST_F(SourceRowTest, OnlyWebAddressesAreOpenedOthersAreTextThatCanBeCopied)
{
    // None of these schemes may reach the opener or produce a usage report, but each address can
    // still be copied.
    for (const char* stored : {"file:///etc/passwd", "myapp://x", "javascript:alert(1)", "ftp://example.org/a"}) {
        const QUrl address(QString::fromUtf8(stored));
        EXPECT_FALSE(SourceRow::canOpen(address)) << stored;
        EXPECT_FALSE(SourceRow::open(address, opener())) << stored;
        EXPECT_TRUE(SourceRow::copy(address)) << stored;
    }
    // The host is shown when the address has one. Without a host, as in the next check, the whole
    // address is shown.
    EXPECT_EQ(SourceRow::urlValue(QUrl(QStringLiteral("myapp://x"))), QStringLiteral("x"));
    EXPECT_EQ(SourceRow::urlValue(QUrl(QStringLiteral("javascript:alert(1)"))), QStringLiteral("javascript:alert(1)"));
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(m_clipboard->texts.size(), 4);
    EXPECT_TRUE(m_usage.reports().isEmpty());
}

TEST_F(SourceRowTest, FilesAreListedInOrderAndAMissingOneIsToldByName)
{
    QTemporaryDir dir;
    // The space in the name makes a percent-encoded path or file name fail the checks below.
    const QString present = dir.filePath(QStringLiteral("my talk.wav"));
    // Creates an empty file; the temporary object closes it at once, and the file stays until the
    // directory is removed.
    QFile(present).open(QIODevice::WriteOnly);
    const QUrl there = QUrl::fromLocalFile(present);
    const QUrl gone = QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.wav")));

    EXPECT_EQ(SourceRow::presentationOf(SourceInfo::files({there})), SourceRow::Presentation::file);
    // The missing file comes first, so the check on the first address shows that files are neither
    // reordered nor filtered by whether they exist.
    const SourceInfo three = SourceInfo::files({gone, there, QUrl::fromLocalFile("/a.wav")});
    EXPECT_EQ(SourceRow::presentationOf(three), SourceRow::Presentation::multipleFiles);
    EXPECT_EQ(SourceRow::filesCount(three.fileAddresses().size()), QStringLiteral("3 files"));
    EXPECT_EQ(three.fileAddresses().first(), gone);
    // The single-file form is for exactly one file, so an empty list falls under the form for
    // several.
    EXPECT_EQ(SourceRow::presentationOf(SourceInfo::files({})), SourceRow::Presentation::multipleFiles);

    // The tooltip is the path as the file system spells it.
    EXPECT_EQ(SourceRow::fileName(there), QStringLiteral("my talk.wav"));
    EXPECT_EQ(SourceRow::filePath(there), present);

    // A returned text is the message to show, and an empty result means success. For a missing
    // file the message holds only its name, and neither the revealer nor a usage report is
    // reached.
    EXPECT_EQ(SourceRow::reveal(gone, revealer()), QStringLiteral("File not found at: gone.wav"));
    EXPECT_TRUE(m_revealed.isEmpty());
    EXPECT_TRUE(m_usage.reports().isEmpty());

    EXPECT_EQ(SourceRow::reveal(there, revealer()), std::nullopt);
    EXPECT_EQ(m_revealed, QList<QUrl>({there}));
    EXPECT_EQ(m_usage.reports(), QList<UsageReport>({{"App_PropertiesSidebar_source_revealInFinder", {}}}));
}

// ---- the settings page of the window toolbar ----

TEST(PageChoice, TheModeChoosesThePageAndAPageAlreadyShownIsNotAnnounced)
{
    EXPECT_EQ(PageChoice::pageFor(TranscriptScreen::Mode::transcript), SettingsSection::transcription);
    EXPECT_EQ(PageChoice::pageFor(TranscriptScreen::Mode::summary), SettingsSection::summarySettings);

    // Declared before the settings, which are given a reference to it, so that it is destroyed
    // after them.
    const auto store = SettingsStore::inMemory();
    // Starts on a section that neither mode leads to, so the first choice is a real change.
    Settings settings(SettingsSection::general, *store);
    QSignalSpy changes(&settings, &Settings::sectionChanged);
    PageChoice::choose(settings, TranscriptScreen::Mode::summary);
    // The same page again: the section stays as it is and no second signal may follow, so the
    // count below is 1.
    PageChoice::choose(settings, TranscriptScreen::Mode::summary);
    EXPECT_EQ(settings.section(), SettingsSection::summarySettings);
    EXPECT_EQ(changes.size(), 1);
    PageChoice::choose(settings, TranscriptScreen::Mode::transcript);
    EXPECT_EQ(settings.section(), SettingsSection::transcription);
    EXPECT_EQ(changes.size(), 2);
}

} // namespace
