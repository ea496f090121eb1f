/*
 * Checks how JobState takes on store snapshots and how JobStateRegistry shares one such object
 * between callers. The apply test feeds one state a series of hand-made snapshots that differ in
 * id, revision or fields, and reads both the resulting values and the number of change signals.
 * The icon cases build a state from a single snapshot and read its icon name. The registry test
 * runs a FilesJobStore in a temporary folder, where changes reach the shared object later and have
 * to be waited for. A fixed clock and locale keep the date texts independent of the day the tests
 * run.
 */
#include "Models/JobState/JobState.h"
#include "Models/JobState/JobStateRegistry.h"

#include "Store/Files/FilesJobStore.h"

#include "TestSupport/WaitUntil.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Store::JobCategory;
using Store::JobMediaKind;

// The snapshots below are modified one hour before this moment, at 13:30, which the en_US clock
// prints as "1:30 PM".
const QDateTime now(QDate(2026, 12, 17), QTime(14, 30));
const Model::Clock fixedClock([] { return now; }, QLocale(QStringLiteral("en_US")));

// The baseline that the tests vary. The pin, links and name keep their defaults, so whatever a
// test sets on its copy is the only difference.
Store::JobSnapshot snapshot(std::uint64_t revision)
{
    Store::JobSnapshot s;
    s.id = QStringLiteral("job-1");
    s.category = JobCategory::standard;
    s.timestamp = now.addDays(-1);
    s.modified = now.addSecs(-3600);
    s.revision = revision;
    return s;
}

// Every signal of the mirror's own fields.
struct FieldSpies {
    explicit FieldSpies(JobState& state)
    {
        // The braced list compiles only while the signals in it share one pointer type; a signal
        // with other arguments would need a spy of its own.
        for (const auto signal : {&JobState::modifiedDateChanged, &JobState::isPinnedChanged,
                 &JobState::downloadedURLChanged, &JobState::shareLinkURLChanged, &JobState::shareLinkExpiryChanged,
                 &JobState::meetingURLChanged, &JobState::meetingServiceChanged, &JobState::isTranscodedChanged,
                 &JobState::isTranscribedChanged, &JobState::durationChanged, &JobState::hasSegmentsChanged,
                 &JobState::mediaKindChanged, &JobState::revisionChanged})
            spies.push_back(std::make_unique<QSignalSpy>(&state, signal));
    }
    // One sum over the spies catches a signal from an unexpected field as well as a missing one.
    int total() const
    {
        int count = 0;
        for (const auto& spy : spies)
            count += spy->count();
        return count;
    }
    // QSignalSpy can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
};

TEST(JobStateApply, SnapshotsApplyByIDAndRevision)
{
    JobState state(nullptr, snapshot(5), fixedClock);
    FieldSpies spies(state);

    // A higher revision does not help a snapshot of another job: 9 is above 5, yet job-2 is not
    // job-1. The stale one has the right id but revision 4, below the 5 already held.
    Store::JobSnapshot other = snapshot(9);
    other.id = QStringLiteral("job-2");
    other.isPinned = true;
    state.apply(other);
    Store::JobSnapshot stale = snapshot(4);
    stale.isPinned = true;
    state.apply(stale);
    EXPECT_FALSE(state.isPinned());
    EXPECT_EQ(spies.total(), 0);

    // The same revision still updates the other fields.
    Store::JobSnapshot same = snapshot(5);
    same.isPinned = true;
    same.shareLinkURL = QUrl(QStringLiteral("https://example.org/s/1"));
    state.apply(same);
    EXPECT_TRUE(state.isPinned());
    EXPECT_EQ(state.shareLinkURL(), same.shareLinkURL);
    // The pin and the share link give one signal each; the revision stays 5, so revisionChanged
    // adds nothing.
    EXPECT_EQ(spies.total(), 2);

    Store::JobSnapshot newer = same;
    newer.revision = 7;
    newer.name = QStringLiteral("Board meeting");
    state.apply(newer);
    EXPECT_EQ(state.revision(), 7u);
    EXPECT_EQ(state.name()->title(), QStringLiteral("Board meeting"));
    // The time in brackets comes from modified, 14:30 less 3600 seconds. The timestamp would have
    // given 2:30 PM.
    EXPECT_EQ(state.name()->full(), QStringLiteral("Board meeting (1:30 PM)"));

    // Applying the current state again is silent; only the name republishes
    // its date text.
    const int before = spies.total();
    // Created after the earlier updates, so it counts only what the repeated apply sends.
    QSignalSpy subtitles(state.name(), &Model::JobName::subtitleChanged);
    state.apply(newer);
    EXPECT_EQ(spies.total(), before);
    EXPECT_EQ(subtitles.count(), 1);
    EXPECT_EQ(state.category(), JobCategory::standard);
    EXPECT_EQ(state.createdDate(), now.addDays(-1));
}

struct IconCase {
    const char* name;
    JobCategory category;
    JobMediaKind kind;
    // Stands for the warning in the case names. It is turned round into hasSegments, while
    // isTranscribed is set for each case.
    bool transcribedWithoutSegments;
    std::optional<QString> meetingURL;
    std::optional<QString> meetingService;
    const char* icon;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct. It has to stay in the namespace of IconCase.
void PrintTo(const IconCase& c, std::ostream* out)
{
    *out << c.name;
}

class Icons : public ::testing::TestWithParam<IconCase> { };

TEST_P(Icons, FollowServiceLinkCategoryAndKind)
{
    Store::JobSnapshot s = snapshot(1);
    s.category = GetParam().category;
    s.mediaKind = GetParam().kind;
    s.isTranscribed = true;
    s.hasSegments = !GetParam().transcribedWithoutSegments;
    s.meetingURL = GetParam().meetingURL;
    s.meetingService = GetParam().meetingService;
    EXPECT_EQ(JobState(nullptr, s, fixedClock).icon(), QString::fromLatin1(GetParam().icon));
}

const std::optional<QString> link = QStringLiteral("https://meet.example.org/abc");

// The cases pin an order of precedence. A link with the service "zoom" wins even over the warning;
// a link with another service, or with none, gives the calendar whatever the category. Without a
// link the category decides, and for standard and download jobs the media kind too. The warning
// swaps in a badge, which for a download replaces the arrow. Each name also becomes part of a test
// name, so it must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(JobState, Icons,
    ::testing::Values(IconCase{"ZoomEvenWithAWarning", JobCategory::meeting, JobMediaKind::audio, true, link,
                          QStringLiteral("zoom"), "meeting.zoom"},
        IconCase{"ServiceNamesAreCaseSensitive", JobCategory::meeting, JobMediaKind::audio, false, link,
            QStringLiteral("Zoom"), "calendar"},
        IconCase{"LinkWithWarning", JobCategory::standard, JobMediaKind::video, true, link, std::nullopt,
            "custom.calendar.badge.exclamationmark"},
        IconCase{"Meeting", JobCategory::meeting, JobMediaKind::video, false, std::nullopt, std::nullopt, "calendar"},
        IconCase{"Recording", JobCategory::recording, JobMediaKind::audio, false, std::nullopt, std::nullopt,
            "custom.microphone.fill"},
        IconCase{"RecordingWithWarning", JobCategory::recording, JobMediaKind::audio, true, std::nullopt,
            std::nullopt, "custom.microphone.fill.badge.exclamationmark"},
        IconCase{"Audio", JobCategory::standard, JobMediaKind::audio, false, std::nullopt, std::nullopt, "waveform"},
        IconCase{"VideoWithWarning", JobCategory::standard, JobMediaKind::video, true, std::nullopt, std::nullopt,
            "custom.play.rectangle.badge.exclamationmark"},
        IconCase{"Package", JobCategory::standard, JobMediaKind::package, false, std::nullopt, std::nullopt,
            "custom.ov_logo"},
        IconCase{"DownloadedAudio", JobCategory::download, JobMediaKind::audio, false, std::nullopt, std::nullopt,
            "custom.waveform.badge.arrow.down"},
        IconCase{"DownloadedVideo", JobCategory::download, JobMediaKind::video, false, std::nullopt, std::nullopt,
            "custom.play.rectangle.badge.arrow.down"},
        IconCase{"DownloadedAudioWithWarning", JobCategory::download, JobMediaKind::audio, true, std::nullopt,
            std::nullopt, "custom.waveform.badge.exclamationmark"}),
    [](const ::testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

// A timeout is only recorded as a failure; result() then still blocks until the future ends, and
// it rethrows an exception stored there.
template <typename T> T settle(QFuture<T> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
    return future.result();
}

// The non-template overload is preferred for futures without a value. waitForFinished() is called
// for its rethrow of a stored exception.
void settle(QFuture<void> future)
{
    EXPECT_TRUE(TestSupport::waitUntil([&] { return future.isFinished(); }));
    future.waitForFinished();
}

TEST(JobStateRegistryTest, HandsOutOneLiveMirrorThatFollowsItsStore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = Store::FilesJobStore::create(JobCategory::recording, {}, dir.path(), std::nullopt,
        {QStringLiteral("tiny-ggml"), Sonari::VoiceLanguage::auto_}, {});
    JobStateRegistry registry(fixedClock);

    auto first = settle(registry.state(store));
    auto second = settle(registry.state(store));
    // Compares the pointers, so both requests must have given the same object, not two equal ones.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->id(), store->id());

    settle(store->updateShareLinkURL(QUrl(QStringLiteral("https://example.org/share"))));
    store->rename(QStringLiteral("Stand-up"));
    // The rename is not awaited, and both changes reach the mirror by way of the store, so the
    // values are polled.
    EXPECT_TRUE(TestSupport::waitUntil([&] {
        return first->shareLinkURL() == QUrl(QStringLiteral("https://example.org/share"))
            && first->name()->title() == QStringLiteral("Stand-up");
    }));

    // Once released, the next request builds a new mirror from a fresh snapshot.
    const JobState* released = first.get();
    // Both handles refer to the same mirror, so both have to go before it counts as released.
    first.reset();
    second.reset();
    auto third = settle(registry.state(store));
    EXPECT_NE(third.get(), nullptr);
    EXPECT_EQ(third->name()->title(), QStringLiteral("Stand-up"));
    (void)released;
    third.reset();
    // Waited for while the temporary folder still exists: dir is declared first and so is removed
    // last.
    store->flush().waitForFinished();
}

} // namespace
