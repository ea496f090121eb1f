/*
 * Checks the models behind the transcription and downloads pages: the chunking mode worked out
 * from four settings, the titles that show numbers, and the section that installs, updates and
 * deletes the download plug-in. The plug-in tests run against a fake manager that holds each
 * request until the test answers it, so late, stale and cancelled answers can be played in a
 * chosen order. The section's row state, activity and refresh token are then compared after each
 * step.
 */
#include "../../Processing/Downloading/FakePluginManager.h"

#include "Models/Settings/General.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Screens/Settings/Models/ChunkingMode.h"
#include "Screens/Settings/Models/DownloadsPage.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using ChunkingMode::Mode;

TEST(ChunkingMode, IsReadBackFromTheFourSettings)
{
    struct Case {
        bool wordTimestamps;
        bool limitLength;
        bool unify;
        double sentences;
        Mode expected;
    };
    // Word timestamps win over everything else, and a length limit forces segments even when
    // unifying is on. Otherwise unifying decides with the sentence count: 0.5 is below one
    // sentence and stays a segment, 1 is a sentence and 3 a paragraph. The numbers 1 and 2 in the
    // other rows have no effect.
    const Case cases[] = {
        {true, true, true, 1, Mode::word},
        {false, false, false, 1, Mode::segment},
        {false, false, true, 0.5, Mode::segment},
        {false, false, true, 1, Mode::sentence},
        {false, false, true, 3, Mode::paragraph},
        {false, true, true, 2, Mode::segment},
    };
    // One store serves all cases. Each case sets all four values, so nothing from the case before
    // can leak into it.
    auto store = SettingsStore::inMemory();
    SettingsSections::General general(*store);
    for (const Case& c : cases) {
        general.setWhisperWordLevelTimestamps(c.wordTimestamps);
        general.setWhisperLimitLengthOfSegments(c.limitLength);
        general.setUnifySegmentsToParagraphs(c.unify);
        general.setSentencesPerSegment(c.sentences);
        EXPECT_EQ(ChunkingMode::tag(ChunkingMode::derived(general)), ChunkingMode::tag(c.expected))
            << c.wordTimestamps << c.limitLength << c.unify << ' ' << c.sentences;
    }
}

TEST(TranscriptionPage, TitlesShowWholeNumbers)
{
    // The three values fit (value + 70) / 10: -60 gives 1, -20 gives 5, and -45 gives 2.5, which
    // is shown as 2.
    EXPECT_EQ(TranscriptionPage::noiseTitle(-60), "Noise sensetivity: 1");
    EXPECT_EQ(TranscriptionPage::noiseTitle(-45), "Noise sensetivity: 2");
    EXPECT_EQ(TranscriptionPage::noiseTitle(-20), "Noise sensetivity: 5");
    // The sentence count is cut to a whole number, so 2.7 shows as 2, while the beam size below is
    // rounded, so 3.6 shows as 4.
    EXPECT_EQ(TranscriptionPage::sentencesTitle(2.7), "Sentences per paragraph: 2");
    EXPECT_EQ(TranscriptionPage::beamSizeTitle(2.5), "Beam size: 2") << "the format rounds half to even";
    EXPECT_EQ(TranscriptionPage::beamSizeTitle(3.6), "Beam size: 4");
}

TEST(PluginTitle, DatesPositiveVersionsInTheLocalesShortMonthForm)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // Noon in UTC is the same day in every time zone a test runs in.
    const auto noon = [](int year, int month, int day) {
        return QDateTime(QDate(year, month, day), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch();
    };
    // A version is a time stamp in seconds, so zero and negative values carry no date and the
    // title stands alone.
    EXPECT_EQ(PluginSection::title(0, english), "Video Downloader");
    EXPECT_EQ(PluginSection::title(-5, english), "Video Downloader");
    EXPECT_EQ(PluginSection::title(noon(2023, 11, 14), english), "Video Downloader (Nov 14, 2023)");
    // This stamp no longer fits a signed 32-bit number of seconds.
    EXPECT_EQ(PluginSection::title(noon(2040, 6, 1), english), "Video Downloader (Jun 1, 2040)")
        << "a stamp after 2038 reads right";
    EXPECT_EQ(PluginSection::title(noon(2023, 11, 14), QLocale(QLocale::German, QLocale::Germany)),
        "Video Downloader (14. Nov. 2023)");
}

// The fixture and the section share one fake manager, through which the tests answer the section's
// requests.
class PluginSectionTest : public ::testing::Test {
protected:
    PluginSectionTest()
        : m_manager(std::make_shared<FakePluginManager>())
        , m_section(m_manager)
    {
    }

    FakePluginManager& manager() { return *m_manager; }

    // Must be declared before the section: members are initialized in this order, and the section
    // is built from this pointer.
    std::shared_ptr<FakePluginManager> m_manager;
    PluginSection m_section;
};

TEST_F(PluginSectionTest, AFailedInstallEndsAbsentAndFailed)
{
    m_section.startPluginUpdate();
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::busy);
    EXPECT_EQ(m_section.activity().description(), "Checking...");
    EXPECT_TRUE(m_section.holdsTask());

    // Ends the waiting install without success. Until then the row stays busy and the section
    // holds its task.
    manager().finish(QStringLiteral("install"), false);
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::notInstalled);
    EXPECT_TRUE(m_section.activity().status().is(Quillon::Status::failed()));
    EXPECT_EQ(m_section.activity().description(), "Failed");
    // The token moves on a failure as well, so whoever watches it looks at the plug-in again.
    EXPECT_EQ(m_section.refreshToken(), 1);
    EXPECT_FALSE(m_section.holdsTask());
    EXPECT_EQ(manager().waiting(QStringLiteral("check")), 0) << "no check while the plug-in is absent";
}

TEST_F(PluginSectionTest, ALateEndOfACancelledInstallLeavesTheNextOneAlone)
{
    m_section.startPluginUpdate();
    // A copy, so the handle can still be examined after the cancel.
    const FakePluginManager::Pending first = manager().pending.first();
    m_section.cancelPluginOperation();
    // Cancelling only marks the request. The fake keeps it waiting, which is what lets its end
    // arrive late further down.
    EXPECT_TRUE(first.handle->cancelled);
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::notInstalled) << "the row leaves Busy at once";
    EXPECT_FALSE(m_section.holdsTask());
    EXPECT_EQ(m_section.refreshToken(), 1);

    m_section.startPluginUpdate();
    // Gives the second install a visible state, "40%", that a wrongly accepted late answer would
    // overwrite.
    m_section.activity().setProgress(0.4);
    const qint64 token = m_section.refreshToken();
    manager().finish(QStringLiteral("install"), false); // the cancelled one, late
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::busy);
    EXPECT_TRUE(m_section.holdsTask());
    // The token is compared with the value saved before the late answer, because the cancel has
    // already moved it once.
    EXPECT_EQ(m_section.refreshToken(), token);
    EXPECT_EQ(m_section.percentageText(), "40%");

    // Now the second install ends. It still owns the row, so its result is taken and the token
    // moves by exactly one.
    manager().finish(QStringLiteral("install"), true);
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::installed);
    EXPECT_EQ(m_section.refreshToken(), token + 1);
    EXPECT_FALSE(m_section.holdsTask());
}

TEST_F(PluginSectionTest, ALateEndOfACancelledInstallWithNothingNewerMarksItFailed)
{
    m_section.startPluginUpdate();
    m_section.cancelPluginOperation();
    EXPECT_TRUE(m_section.activity().status().is(Quillon::Status::cancelled()));
    // No newer operation has taken over the row, so the late end is accepted here and replaces the
    // cancelled status.
    manager().finish(QStringLiteral("install"), false);
    EXPECT_EQ(m_section.activity().description(), "Failed");
    // One step for the cancel and one for the late end.
    EXPECT_EQ(m_section.refreshToken(), 2);
}

TEST_F(PluginSectionTest, UpdateUpgradesOnlyWhenANewerVersionIsPublished)
{
    manager().installed(1'600'000'000);
    m_section.checkForPluginUpdate();
    manager().answerCheck(true);
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::updateAvailable);
    EXPECT_TRUE(m_section.showsNewVersionBadge());

    // The version published may have changed since the last check.
    m_section.startPluginUpdate();
    ASSERT_EQ(manager().pending.size(), 1);
    EXPECT_EQ(manager().pending.first().progress.data(), &m_section.activity())
        << "the update's own check reports on the row's activity";
    // The answer is now no, so the update ends as done without an upgrade, and the badge state
    // from the first check is withdrawn.
    manager().answerCheck(false);
    EXPECT_EQ(m_section.activity().description(), "Up to date");
    EXPECT_TRUE(m_section.activity().status().is(Quillon::Status::done()));
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::installed);
    EXPECT_EQ(manager().waiting(QStringLiteral("upgrade")), 0);
    EXPECT_EQ(manager().version, 1'600'000'000);

    // The token changed, so the group checks again.
    manager().answerCheck(true);
    // The same path with a yes this time: the check's answer leads on to an upgrade request, which
    // the test then has to finish.
    m_section.startPluginUpdate();
    manager().answerCheck(true);
    manager().finish(QStringLiteral("upgrade"), true);
    EXPECT_EQ(manager().version, manager().publishedVersion);
    // The upgrade itself clears the update flag, before any further check is answered.
    EXPECT_FALSE(m_section.isUpdateAvailable());
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::installed);
}

TEST_F(PluginSectionTest, UpdateCheckAnswersAreDroppedWhenStaleOrThePluginIsGone)
{
    manager().installed();
    m_section.checkForPluginUpdate();
    // Two checks are now waiting, and only the later one may decide. The older one says yes and is
    // dropped, so the flag stays false.
    m_section.checkForPluginUpdate();
    manager().answerCheck(true); // the older check
    EXPECT_FALSE(m_section.isUpdateAvailable());
    manager().answerCheck(false);
    EXPECT_FALSE(m_section.isUpdateAvailable());

    m_section.checkForPluginUpdate();
    // Deletes the plug-in while a check is still waiting. The yes that arrives afterwards must not
    // offer an update for something that is gone.
    m_section.startPluginDelete();
    EXPECT_EQ(manager().cleanups, 1);
    EXPECT_EQ(m_section.activity().description(), "Done") << "done, with no stage";
    EXPECT_TRUE(m_section.activity().status().is(Quillon::Status::done()));
    manager().answerCheck(true);
    EXPECT_FALSE(m_section.isUpdateAvailable());
    EXPECT_FALSE(m_section.showsNewVersionBadge());
    EXPECT_EQ(m_section.rowState(), PluginSection::RowState::notInstalled);
}

TEST_F(PluginSectionTest, SizeIsShownInDecimalUnitsOnlyWhenKnown)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(m_section.sizeText(english), std::nullopt);
    // Units are powers of ten: 12,345,678 bytes show as "12.3 MB", where units of 1024 would give
    // 11.8.
    manager().installed(1, 12'345'678);
    EXPECT_EQ(m_section.sizeText(english), "12.3 MB");
}

TEST_F(PluginSectionTest, TheRowSaysWhichProgramRunsAndItsVersion)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    struct Case {
        const char* name;
        std::function<void(FakePluginManager&)> arrange;
        std::optional<QString> detail;
    };
    // The detail line is built from what is known: program, version, then size. An unknown size
    // drops the comma with it, an unknown version leaves just the program's name, and an absent
    // plug-in gives no line at all.
    const Case cases[] = {
        {"absent", [](FakePluginManager&) {}, std::nullopt},
        {"the plug-in",
            [](FakePluginManager& m) {
                m.installed(1, 3'100'000);
                m.versionText = "2024.12.13";
            },
            "yt-dlp 2024.12.13, 3.1 MB"},
        {"the plug-in, its size unknown",
            [](FakePluginManager& m) {
                m.installed(1, 0);
                m.size.reset();
                m.versionText = "2024.12.13";
            },
            "yt-dlp 2024.12.13"},
        {"the system's program, no size of its own",
            [](FakePluginManager& m) {
                m.installed(1, 0);
                m.size.reset();
                m.system = true;
                m.versionText = "2023.03.04";
            },
            "The system's yt-dlp 2023.03.04"},
        {"a version that cannot be told",
            [](FakePluginManager& m) {
                m.installed(0, 0);
                m.size.reset();
                m.system = true;
            },
            "The system's yt-dlp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case, arranged before the section is built, so no size or version
        // is left over from the case before.
        auto manager = std::make_shared<FakePluginManager>();
        c.arrange(*manager);
        const PluginSection section(manager);
        EXPECT_EQ(section.detailText(english), c.detail);
    }
}

} // namespace
