// The speakers sidebar's rules over a real job store: listing, adding,
// renaming, recolouring and removing speakers, what survives reopening, the
// recording layout, and the badge's initials.

#include "TranscriptFixture.h"

#include "../Settings/UsageRecorder.h"

#include "Screens/Transcript/Models/SpeakerInitials.h"
#include "Screens/Transcript/Models/SpeakerList.h"
#include "Utilities/Extensions/Color.h"

#include <QFile>

#include <atomic>
#include <stdexcept>

using TranscriptView::SpeakerList;

namespace {

// Keeps the order of the list, so comparisons with it also check the sorting.
QStringList names(const QList<Model::TagPtr>& tags)
{
    QStringList result;
    for (const Model::TagPtr& tag : tags)
        result << tag->content();
    return result;
}

class SpeakerListTest : public TranscriptTest {
protected:
    // The list works on the transcript and the store, so it goes first, and both are released
    // before the base fixture cleans up.
    void TearDown() override
    {
        m_list.reset();
        m_transcript.reset();
        TranscriptTest::TearDown();
    }

    // Segments "s0".."s2"; the given speakers stored in order, the first
    // given to "s0".
    void withSpeakers(const QStringList& speakers, Store::FilesJobStore::Saver::Writer writer = {})
    {
        QList<Store::StoredTag> tags;
        for (const QString& name : speakers)
            tags.append({QUuid::createUuid(), name, 0x2F6FDBFF});
        // Without speakers "s0" gets no tag either. "s1" and "s2" never have one, so any further
        // speakers are listed without owning a segment.
        const std::optional<QUuid> first = tags.isEmpty() ? std::nullopt : std::optional<QUuid>(tags.first().id);
        reopenWith({stored("s0", 0, 1000, first), stored("s1", 1000, 2000), stored("s2", 2000, 3000)}, tags,
            std::move(writer));
        open();
    }

    void open()
    {
        // Lets go of the list over the previous transcript before that transcript is replaced.
        m_list.reset();
        m_transcript = restore();
        m_list = std::make_unique<SpeakerList>(m_transcript, m_store);
    }

    // The job as a new window finds it: the record written to disk and read
    // by a store opened afresh.
    void reopen()
    {
        // Pending work is finished before the objects that may have caused it are dropped, and the
        // flush then puts the record on disk. Without these steps the new store could read an
        // older state.
        drain();
        m_list.reset();
        m_transcript.reset();
        settle(m_store->flush());
        const QString dir = m_store->directory();
        // A weak pointer shows when the last owner has let go of the old store. The wait keeps two
        // stores from being open on the same directory.
        std::weak_ptr<Store::FilesJobStore> old = m_store;
        m_store.reset();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return old.expired(); }));
        m_store = Store::FilesJobStore::open(dir, *Store::VoiceModelCatalogue::shared());
        open();
    }

    // Finds a speaker by its exact name among the visible ones, and gives null when it is not
    // listed.
    Model::TagPtr listed(const QString& name) const
    {
        for (const Model::TagPtr& tag : m_list->visibleTags()) {
            if (tag->content() == name)
                return tag;
        }
        return nullptr;
    }

    // Collects the usage reports made during a test. Tests clear it after their preparation, so
    // that only the action under test is counted.
    UsageRecorder m_usage;
    Model::TranscriptPtr m_transcript;
    std::unique_ptr<SpeakerList> m_list;
};

// One press of the add button: the speakers stored before, the name expected from add() and the
// full list afterwards. `name` becomes the test's suffix.
struct AddCase {
    const char* name;
    QStringList stored;
    // Renamed before adding: the stored speaker at this position, to "Ana".
    int renamed = -1;
    const char* added;
    QStringList listedAfter;
};

class AddingSpeakers : public SpeakerListTest, public ::testing::WithParamInterface<AddCase> { };

TEST_P(AddingSpeakers, NumbersTheNewSpeakerAfterTheListedOnesAndSignalsEveryPress)
{
    const AddCase& c = GetParam();
    withSpeakers(c.stored);
    if (c.renamed >= 0)
        ASSERT_TRUE(m_list->rename(listed(c.stored.at(c.renamed)), QStringLiteral("Ana")));
    // A speaker named "Unknown" is not listed, so a job holding just that one counts as empty.
    const bool emptyBefore = c.stored.isEmpty() || c.stored == QStringList{"Unknown"};
    EXPECT_EQ(m_list->isEmpty(), emptyBefore);
    m_usage.clear();

    const Model::TagPtr tag = m_list->add();
    EXPECT_EQ(tag->content(), QString::fromUtf8(c.added));
    EXPECT_EQ(names(m_list->visibleTags()), c.listedAfter);
    // One report per press, also when add() found an existing speaker instead of making one.
    EXPECT_EQ(m_usage.reports(), QList<UsageReport>({{"App_Transcript_Sidebar_Speakers_Add_clicked", {}}}));
}

// The number is the count of listed speakers plus one. With "Speaker 1" and "Speaker 3" that is 3,
// so the existing "Speaker 3" is returned and the list stays the same. After renaming the second
// speaker it is 3 again, which is now a new name. "Ana" then comes first because the list is
// sorted by name, not by stored order.
INSTANTIATE_TEST_SUITE_P(Cases, AddingSpeakers,
    ::testing::Values(AddCase{"none", {}, -1, "Speaker 1", {"Speaker 1"}},
        AddCase{"onlyUnknown", {"Unknown"}, -1, "Speaker 1", {"Speaker 1"}},
        AddCase{"gapFindsTheExisting", {"Speaker 1", "Speaker 3"}, -1, "Speaker 3", {"Speaker 1", "Speaker 3"}},
        AddCase{"renamedSecond", {"Speaker 1", "Speaker 2"}, 1, "Speaker 3", {"Ana", "Speaker 1", "Speaker 3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpeakerListTest, RenamingAppliesEachKeystrokeAndRefusesOnlyExactlyUnknown)
{
    withSpeakers({"Bob"});
    const Model::TagPtr bob = listed("Bob");
    QStringList seen;
    // Watches the tag itself, so the test sees one change for each keystroke and not merely the
    // final name.
    QObject::connect(bob.get(), &Model::Tag::contentChanged, [&] { seen << bob->content(); });
    for (const QString& typed : {"A", "An", "Ana", "Ana "})
        EXPECT_TRUE(m_list->rename(bob, typed));
    EXPECT_EQ(seen, QStringList({"A", "An", "Ana", "Ana "})) << "taken as typed, untrimmed";

    // Only the exact spelling is reserved. A refused name leaves the previous one in place, while
    // "unknown" in lower case is an ordinary name.
    EXPECT_FALSE(m_list->rename(bob, QStringLiteral("Unknown")));
    EXPECT_EQ(bob->content(), "Ana ");
    EXPECT_TRUE(m_list->rename(bob, QStringLiteral("unknown")));
    EXPECT_EQ(names(m_list->visibleTags()), QStringList{"unknown"});
    EXPECT_TRUE(m_list->rename(bob, QString()));
    EXPECT_EQ(names(m_list->visibleTags()), QStringList{""}) << "an empty name stays listed";
}

TEST_F(SpeakerListTest, ASpeakerAddedByHandIsThereAfterReopeningAlsoAfterAnotherSpeakersRemoval)
{
    withSpeakers({"Bob"});
    // The added speaker owns no segment, so after reopening it can come only from the stored list
    // of speakers.
    const Model::TagPtr added = m_list->add();
    for (const QString& typed : {"A", "An", "Ana"})
        m_list->rename(added, typed);
    const QColor teal = QColor::fromRgb(QRgb(Color::standard().at(7).rgb));
    m_list->recolour(added, teal);
    drain();
    reopen();
    // A fatal check, because the next line dereferences the result.
    ASSERT_NE(listed("Ana"), nullptr);
    EXPECT_EQ(Color::rgba(listed("Ana")->color()), Color::rgba(teal));

    // Removing one speaker rewrites the record, and that must not drop another speaker that no
    // segment uses. The second reopen proves it from disk.
    settle(m_list->remove(listed("Bob")));
    EXPECT_EQ(names(m_list->visibleTags()), QStringList{"Ana"});
    reopen();
    EXPECT_EQ(names(m_list->visibleTags()), QStringList{"Ana"});
    EXPECT_EQ(Color::rgba(listed("Ana")->color()), Color::rgba(teal));
    EXPECT_TRUE(m_transcript->segment("s0")->tag()->isUnknown());
}

TEST_F(SpeakerListTest, RemovingTheOnlySpeakerEmptiesTheListAndItsSegmentsShowUnknown)
{
    withSpeakers({"Bob"});
    m_usage.clear();
    settle(m_list->remove(listed("Bob")));
    EXPECT_TRUE(m_list->isEmpty());
    EXPECT_TRUE(m_transcript->segment("s0")->tag()->isUnknown());
    EXPECT_EQ(m_usage.reports(), QList<UsageReport>({{"App_Transcript_Sidebar_Speakers_Remove_clicked", {}}}));
    drain();
    // The stored record must agree with the screen: the speaker is gone, and "s0" has no tag at
    // all rather than the id of a removed one.
    EXPECT_TRUE(record().tags.isEmpty());
    EXPECT_FALSE(record().segments.at(0).tag.has_value());
}

TEST_F(SpeakerListTest, AFailingRemovalChangesNothing)
{
    // A disk that refuses writes until told otherwise.
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    withSpeakers({"Bob", "Carol"}, [refusing](const QString& path, const QByteArray& bytes) {
        // Throwing is how the writer reports a failed write; the error is expected to come back
        // through the future of remove().
        if (*refusing)
            throw std::runtime_error("No space left on device");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw std::runtime_error("unable to write");
    });
    const Model::TagPtr bob = listed("Bob");
    QFuture<void> removed = m_list->remove(bob);
    // Waits without touching the result, because the failure is meant to be examined next:
    // waitForFinished() rethrows the exception stored in the future.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return removed.isFinished(); }));
    EXPECT_THROW(removed.waitForFinished(), std::exception);
    EXPECT_EQ(names(m_list->visibleTags()), QStringList({"Bob", "Carol"}));
    // Compares the tag object and not just its name: the segment must still hold the very same
    // speaker.
    EXPECT_EQ(m_transcript->segment("s0")->tag(), bob);
    *refusing = false;
}

// The descriptions of a recording's tracks in order, and whether they count as the microphone and
// system layout.
struct LayoutCase {
    const char* name;
    QStringList tracks;
    bool offered;
};

class RecordingLayout : public ::testing::TestWithParam<LayoutCase> { };

TEST_P(RecordingLayout, IsAMicrophoneThenTheSystemInAnyCase)
{
    QList<Audio::TrackItem> tracks;
    for (const QString& description : GetParam().tracks) {
        Audio::TrackItem track;
        track.description = description;
        tracks.append(track);
    }
    EXPECT_EQ(SpeakerList::hasRecordingLayout(tracks), GetParam().offered);
}

// Exactly two tracks are needed, and their order matters. "Voice" is accepted in place of
// "microphone", and letter case is ignored.
INSTANTIATE_TEST_SUITE_P(Cases, RecordingLayout,
    ::testing::Values(LayoutCase{"microphoneSystem", {"microphone", "system"}, true},
        LayoutCase{"upperCase", {"MICROPHONE", "System"}, true}, LayoutCase{"voiceSystem", {"Voice", "SYSTEM"}, true},
        LayoutCase{"reversed", {"system", "microphone"}, false}, LayoutCase{"one", {"microphone"}, false},
        LayoutCase{"three", {"microphone", "system", "system"}, false},
        LayoutCase{"otherNames", {"left", "right"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A speaker's name and the badge text expected for it, with "?" for a name that has no initials to
// show.
struct InitialsCase {
    const char* name;
    QString content;
    QString shown;
};

class Initials : public ::testing::TestWithParam<InitialsCase> { };

TEST_P(Initials, TakeTheFirstGraphemeOfTwoSpaceSeparatedPieces)
{
    EXPECT_EQ(TranscriptView::SpeakerInitials::of(GetParam().content), GetParam().shown);
    // The separate question mark test has to agree with the text, so a badge never shows "?"
    // without it, nor the reverse.
    EXPECT_EQ(TranscriptView::SpeakerInitials::showsQuestionMark(GetParam().content), GetParam().shown == "?");
}

// Only spaces separate pieces, so "mary-jane" gives one letter and "a\tb" counts as a single
// piece. Upper-casing can lengthen a letter: the sharp s becomes "SS". An "e" followed by a
// combining accent is one grapheme and keeps its accent. "Unknown" is matched exactly, so
// "unknown" gives "U".
INSTANTIATE_TEST_SUITE_P(Cases, Initials,
    ::testing::Values(InitialsCase{"threeWords", "ada lovelace king", "AL"},
        InitialsCase{"leadingSpaces", "  ada", "A"}, InitialsCase{"hyphen", "mary-jane watson", "MW"},
        InitialsCase{"tabDoesNotSplit", "a\tb", "A"},
        InitialsCase{"sharpS",
            QString::fromUtf8("\xc3\x9f"
                              "x"),
            "SS"},
        InitialsCase{"combining", QString::fromUtf8("e\xcc\x81mile zola"), QString::fromUtf8("E\xcc\x81Z")},
        InitialsCase{"blank", " \n ", "?"}, InitialsCase{"empty", "", "?"}, InitialsCase{"unknown", "Unknown", "?"},
        InitialsCase{"unknownLower", "unknown", "U"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpeakerPalette, RingsOnlyAColourOfThePalette)
{
    const QList<Color::SystemColor> palette = Color::standard();
    // A palette colour is found by its value and gives its position; any other colour gives no
    // index, so nothing is ringed.
    EXPECT_EQ(TranscriptView::SpeakerInitials::paletteIndex(QColor::fromRgb(QRgb(palette.at(3).rgb))), 3);
    EXPECT_EQ(TranscriptView::SpeakerInitials::paletteIndex(QColor(1, 2, 3)), std::nullopt);
    EXPECT_EQ(TranscriptView::SpeakerInitials::paletteIndex(Model::Tag::unknownColor()), std::nullopt) << "gray";
}

} // namespace
