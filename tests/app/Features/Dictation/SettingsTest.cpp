/*
 * Checks how dictation choices are kept as text and flags in a settings store, and which default
 * key chords the two shortcuts get. The settings tests work from both ends of one in-memory store:
 * they put raw text under a key and read it through the settings object, or assign through the
 * object and look at the raw text. One test also compares the usage reports that assignments
 * cause. The shortcut tests use a fresh store each, empty to obtain the defaults, filled to
 * imitate recorded chords.
 */
#include "Models/Settings/Dictation/Settings.h"
#include "Utilities/Persistence/SettingsStore.h"
#include "Services/Desktop/GlobalShortcuts.h"

#include "../../Models/Settings/UsageRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using Dictation::ActivationMode;
using StoredDictationSettings = Dictation::Models::Settings;

const QString modeKey = QStringLiteral("dictation.activationMode");
const QString cleanupKey = QStringLiteral("dictation.llm_cleanup_configuration_id");
const QString promptKey = QStringLiteral("dictation.selected_prompt_id");

class DictationSettings : public ::testing::Test {
protected:
    // Must stay declared before settings, which is built from *store; members are initialised in
    // declaration order and destroyed in reverse.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    StoredDictationSettings settings{*store};
};

TEST_F(DictationSettings, AnEmptyStoreReadsAsAFreshInstallAndStaysEmpty)
{
    EXPECT_TRUE(settings.isEnabled());
    EXPECT_EQ(settings.activationMode(), ActivationMode::push);
    EXPECT_FALSE(settings.shouldPauseMusic());
    EXPECT_FALSE(settings.shouldCopyToClipboard());
    EXPECT_EQ(settings.llmCleanupConfigurationId(), std::nullopt);
    EXPECT_EQ(settings.selectedPromptId(), std::nullopt);
    // The getters above answered with defaults, and none of them may write its default back as a
    // side effect.
    EXPECT_TRUE(store->keys().isEmpty());
}

TEST_F(DictationSettings, TheStoredModeReadsAsToggleOnlyForItsOwnRawValue)
{
    // The match is exact and case-sensitive: "Toggle" gives toggle, while "toggle", unknown text
    // and a null string all fall back to push.
    const QList<std::pair<QString, ActivationMode>> cases{
        {QStringLiteral("Toggle"), ActivationMode::toggle},
        {QStringLiteral("Push to Talk"), ActivationMode::push},
        {QStringLiteral("x"), ActivationMode::push},
        {QStringLiteral("toggle"), ActivationMode::push},
        {QString(), ActivationMode::push},
    };
    for (const auto& [stored, expected] : cases) {
        store->setString(modeKey, stored);
        EXPECT_EQ(settings.activationMode(), expected) << stored.toStdString();
    }
    settings.setActivationMode(ActivationMode::toggle);
    EXPECT_EQ(store->stringValue(modeKey), QStringLiteral("Toggle"));
    settings.setActivationMode(ActivationMode::push);
    EXPECT_EQ(store->stringValue(modeKey), QStringLiteral("Push to Talk"));
}

// Both optional ids: what a stored text reads as, and what writing it back
// stores.
struct IdCase {
    // Becomes the suffix of the generated test name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    QString key;
    // Both accessors are member function pointers wrapped so that the settings object is passed as
    // the first argument; this lets one test body serve both ids.
    std::function<std::optional<QUuid>(const StoredDictationSettings&)> read;
    std::function<void(StoredDictationSettings&, const std::optional<QUuid>&)> write;
};

class DictationSettingsIds : public DictationSettings, public ::testing::WithParamInterface<IdCase> { };

TEST_P(DictationSettingsIds, ReadsOnlyWellFormedIdsAndWritesThemUpperCase)
{
    const IdCase& c = GetParam();
    const QUuid id = QUuid::fromString(QStringLiteral("{5b3c1e2a-9f4d-4c1b-8a7e-0d2f6e9c4b11}"));

    // Lower case without braces is accepted on reading. The ids are compared as QUuid values, so
    // the braces used for the expected id make no difference.
    store->setString(c.key, QStringLiteral("5b3c1e2a-9f4d-4c1b-8a7e-0d2f6e9c4b11"));
    ASSERT_EQ(c.read(settings), id);
    c.write(settings, c.read(settings));
    EXPECT_EQ(store->stringValue(c.key), QStringLiteral("5B3C1E2A-9F4D-4C1B-8A7E-0D2F6E9C4B11"));

    // The last text is just the first eight digits of the valid id, so a truncated id reads as
    // none rather than as a partial one.
    for (const QString& text : {QStringLiteral("not-a-uuid"), QStringLiteral(""), QStringLiteral("5B3C1E2A")}) {
        store->setString(c.key, text);
        EXPECT_EQ(c.read(settings), std::nullopt) << text.toStdString();
    }

    // The key still holds "5B3C1E2A" from the loop. Clearing the id overwrites that with an empty
    // text and leaves the key in place.
    c.write(settings, std::nullopt);
    EXPECT_EQ(store->stringValue(c.key), QString());
    EXPECT_TRUE(store->contains(c.key));
}

INSTANTIATE_TEST_SUITE_P(Ids, DictationSettingsIds,
    ::testing::Values(IdCase{"cleanupConfiguration", cleanupKey, &StoredDictationSettings::llmCleanupConfigurationId,
                          &StoredDictationSettings::setLlmCleanupConfigurationId},
        IdCase{"selectedPrompt", promptKey, &StoredDictationSettings::selectedPromptId, &StoredDictationSettings::setSelectedPromptId}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DictationSettings, EveryAssignmentOfEnabledSendsItsUsageSignal)
{
    UsageRecorder usage;
    settings.setIsEnabled(true);
    // Repeating the current value still counts: the second true must produce a second report.
    settings.setIsEnabled(true);
    settings.setIsEnabled(false);
    // The other choices send nothing of their own.
    settings.setShouldPauseMusic(true);
    settings.setActivationMode(ActivationMode::toggle);

    const QString name = QStringLiteral("App_Settings_Dictation_changed");
    const auto flag = [](const char* value) { return QMap<QString, QString>{{"isEnabled", value}}; };
    // The whole list is compared, so order and number matter; a report from the pause or mode
    // setter would make it longer and fail.
    EXPECT_EQ(usage.reports(),
        (QList<UsageReport>{{name, flag("true")}, {name, flag("true")}, {name, flag("false")}}));
    EXPECT_EQ(store->boolValue(QStringLiteral("dictation.enabled")), false);
}

// A grabbed chord reaches no other window, so no default may be a chord
// the desktops or common applications answer to.
TEST(DictationShortcuts, TheDefaultsTakeNoChordCommonApplicationsUse)
{
    const QStringList taken{
        // Browsers: address bar, history, bookmarks, reload, full screen, tools.
        "Alt+D", "Alt+H", "Alt+B", "Ctrl+D", "Ctrl+H", "Ctrl+L", "F5", "F11", "F12", "Ctrl+Shift+D",
        // Editors and IDEs: menus, word moves, views.
        "Alt+F", "Alt+E", "Ctrl+Alt+D", "Ctrl+Alt+H", "Ctrl+Alt+L", "Ctrl+Alt+S", "F9", "F10",
        // Terminals and shells: word moves and deletions.
        "Ctrl+Alt+T", "Alt+Backspace", "Ctrl+Shift+V",
        // Desktops: show the desktop, hide or tile a window, lock, search.
        "Meta+D", "Meta+H", "Meta+L", "Meta+S", "Meta+A", "Meta+Space", "Ctrl+Meta+D", "Alt+Meta+S",
        "Alt+Meta+8", "Alt+F2", "Ctrl+Alt+Delete"};
    const auto store = SettingsStore::inMemory();
    for (const GlobalShortcuts::Name* name :
        {&GlobalShortcuts::triggerDictation(), &GlobalShortcuts::triggerHistory()}) {
        SCOPED_TRACE(name->name.toStdString());
        // Nothing was stored, so the chord returned here is the default.
        const std::optional<QKeySequence> chord = GlobalShortcuts::storedChord(*store, *name);
        ASSERT_TRUE(chord);
        // Both sides are compared as key sequences, not as text, and the portable format keeps
        // parsing independent of the system language.
        for (const QString& used : taken)
            EXPECT_NE(*chord, QKeySequence::fromString(used, QKeySequence::PortableText)) << used.toStdString();
    }
    EXPECT_NE(GlobalShortcuts::triggerDictation().defaultChord, GlobalShortcuts::triggerHistory().defaultChord);
}

TEST(DictationShortcuts, AChordTheUserRecordedIsKeptAndAnEmptyOneIsOff)
{
    const auto store = SettingsStore::inMemory();
    // Alt+D is among the chords barred as defaults above, yet a stored one is returned unchanged:
    // the ban covers defaults only.
    store->setString(QStringLiteral("shortcuts.triggerDictation"), QStringLiteral("Alt+D"));
    store->setString(QStringLiteral("shortcuts.triggerHistory"), QString());
    EXPECT_EQ(GlobalShortcuts::storedChord(*store, GlobalShortcuts::triggerDictation()), QKeySequence("Alt+D"));
    // An empty stored text means no chord at all, unlike a missing key, which yields the default.
    EXPECT_EQ(GlobalShortcuts::storedChord(*store, GlobalShortcuts::triggerHistory()), std::nullopt);
}

} // namespace
