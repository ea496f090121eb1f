/*
 * Checks the small models behind the settings window: the sidebar's groups and icons, the search
 * suggestions, and the texts, links and tab choice of the About page. Most cases build an AppInfo
 * from a handful of JSON values, so missing and mistyped entries can be tried without a real
 * bundle. Checks that need the application's own icons or texts register its resources first.
 */
#include "Screens/Settings/Models/AboutInfo.h"
#include "Screens/Settings/Models/SettingsSidebar.h"
#include "Screens/Settings/Models/SettingsSuggestionsModel.h"
#include "Utilities/Extensions/AppInfo.h"

#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Turns sections into their raw values, so that a failed comparison prints page names.
QStringList titles(const QList<SettingsSection>& sections)
{
    QStringList result;
    for (const SettingsSection section : sections)
        result.append(section.rawValue());
    return result;
}

TEST(SettingsSidebar, SixteenPagesInFourGroups)
{
    const auto groups = SettingsSidebar::groups();
    ASSERT_EQ(groups.size(), 4);
    // The order of the groups and of the pages within them is part of the check, not just which
    // pages are there.
    EXPECT_EQ(titles(groups[0]), (QStringList{"General", "Microphone"}));
    EXPECT_EQ(titles(groups[1]), (QStringList{"Voice Models", "Intelligence Models"}));
    EXPECT_EQ(titles(groups[2]),
        (QStringList{"Transcription", "Summarization", "Dictation", "Downloads", "Record Meetings", "Watch Folders",
            "Ignore List", "Find & Replace", "Integrations", "Cleanup", "Developer"}));
    EXPECT_EQ(titles(groups[3]), QStringList{"About"});
    EXPECT_EQ(groups[2][9], SettingsSection::dataPrivacy) << "the Cleanup row is the data-privacy page";
}

TEST(SettingsSidebar, OnlyThreePagesUseTheApplicationsOwnImages)
{
    QStringList custom;
    // Walks every section, so a new page without an icon name fails here even if no group lists it
    // yet.
    for (const SettingsSection section : SettingsSection::allCases()) {
        const QString icon = SettingsSidebar::iconName(section);
        EXPECT_FALSE(icon.isEmpty()) << section.rawValue().toStdString();
        if (SettingsSidebar::isCustomIcon(icon)) {
            custom.append(section.rawValue());
            // The ":/" path below resolves only once the resources are registered. Calling this
            // again for each custom icon must do no harm.
            AppInfo::registerResources();
            EXPECT_TRUE(QFile::exists(":/orvanta/icons/" + icon + ".svg")) << icon.toStdString();
        }
    }
    // Follows the order of allCases, not that of the sidebar groups.
    EXPECT_EQ(custom, (QStringList{"Voice Models", "Watch Folders", "Ignore List"}));
}

TEST(SettingsSuggestions, NothingForNoTextAndMatchesWithoutRegardToCase)
{
    SettingsSuggestionsModel model;
    model.setSearchText(QString());
    EXPECT_EQ(model.rowCount(), 0);
    // All three must leave exactly one row. The last one also holds a space, so the text is
    // matched as a whole phrase and not word by word.
    for (const QString& typed : {QStringLiteral("BEAM"), QStringLiteral("beam"), QStringLiteral("bEaM s")}) {
        model.setSearchText(typed);
        ASSERT_EQ(model.rowCount(), 1) << typed.toStdString();
        const QModelIndex row = model.index(0);
        EXPECT_EQ(row.data().toString(), "Beam size");
        // The caption is the name of the page that holds the setting, and the section role carries
        // the same page as a value.
        EXPECT_EQ(row.data(SettingsSuggestionsModel::CaptionRole).toString(), "Transcription");
        EXPECT_EQ(
            row.data(SettingsSuggestionsModel::SectionRole).value<SettingsSection>(), SettingsSection::transcription);
    }
    // Clearing the text after a match must remove the old row too. The first check started from a
    // model that was already empty.
    model.setSearchText(QString());
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(AboutTexts, VersionLineLeavesMissingValuesEmpty)
{
    // The line is always "version (build)", with an empty string for each value that is missing. A
    // value of the wrong type, such as the number 3 or true, counts as missing and is not
    // converted, which gives " ()".
    const struct {
        QJsonObject info;
        const char* line;
    } cases[] = {
        {{{"CFBundleShortVersionString", "2.4.1"}, {"CFBundleVersion", "311"}}, "2.4.1 (311)"},
        {{{"CFBundleShortVersionString", "2.4.1"}}, "2.4.1 ()"},
        {{{"CFBundleVersion", "311"}}, " (311)"},
        {{{"CFBundleShortVersionString", 3}, {"CFBundleVersion", true}}, " ()"},
        {{}, " ()"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AboutTexts::versionLine(AppInfo(c.info)), QString::fromUtf8(c.line)) << c.line;
    // No information at all reads the same as an empty object.
    EXPECT_EQ(AboutTexts::versionLine(AppInfo(std::nullopt)), " ()");
}

TEST(AboutTexts, LinksInOrderWithTheFallbackForAMissingAddress)
{
    // One usable address, one that is no address, and the rest left out. A link is never dropped:
    // a missing entry (the second link) and an invalid one (the third) both get the fallback
    // address, so the row of images keeps its length and order.
    const AppInfo info(QJsonObject{{"OVUrlWebsite", "https://example.org/site"}, {"OVUrlReddit", "not an address"}});
    const auto links = AboutTexts::links(info);
    QStringList images;
    for (const auto& link : links)
        images.append(link.image);
    EXPECT_EQ(
        images, (QStringList{"social.website", "social.x", "social.reddit", "social.facebook", "social.linkedIn"}));
    EXPECT_EQ(links[0].url, QUrl("https://example.org/site"));
    EXPECT_EQ(links[1].url, AppInfo::fallbackUrl());
    EXPECT_EQ(links[2].url, AppInfo::fallbackUrl());
}

TEST(AboutTexts, AcknowledgmentsComeFromLegalMdOrSayWhyNot)
{
    QTemporaryDir resources;
    const AppInfo info(QJsonObject{}, resources.path());
    // The folder exists but is still empty, so the error text takes the place of the
    // acknowledgments.
    EXPECT_EQ(AboutTexts::acknowledgments(info), "$ERROR$ Unable to find resource: Legal.md");
    QFile legal(resources.filePath("Legal.md"));
    ASSERT_TRUE(legal.open(QIODevice::WriteOnly));
    legal.write("# Thanks\n\n| Component | Licence |\n");
    // Closing flushes the text to disk, and the read below would otherwise risk finding the file
    // empty.
    legal.close();
    EXPECT_EQ(AboutTexts::acknowledgments(info), "# Thanks\n\n| Component | Licence |\n");

    // The application's own list ships with it and names its licences.
    AppInfo::registerResources();
    // Without a folder of its own, this AppInfo reads the list built into the application's
    // resources.
    const QString shipped = AboutTexts::acknowledgments(AppInfo(QJsonObject{}));
    EXPECT_FALSE(shipped.startsWith("$ERROR$")) << shipped.toStdString();
    EXPECT_TRUE(shipped.contains("Licence"));
    EXPECT_TRUE(shipped.contains("FFmpeg"));
}

TEST(AboutTexts, TheBuildCarriesACopyrightLine)
{
    // The value is passed on unchanged, and a missing one gives an empty string and no fallback
    // text.
    EXPECT_EQ(AppInfo(QJsonObject{{"NSHumanReadableCopyright", "© Someone"}}).copyright(), "© Someone");
    EXPECT_EQ(AppInfo(QJsonObject{}).copyright(), "");
    AppInfo::registerResources();
    // Uses the information of the real build, so this fails if the build stops filling in the
    // line.
    EXPECT_TRUE(AppInfo::main().copyright().startsWith("Copyright"));
}

TEST(AboutTab, KeepsTheChoiceAndTellsOnlyOfChanges)
{
    AboutTab tab;
    EXPECT_EQ(tab.value(), AboutInfo::about);
    int told = 0;
    QObject::connect(&tab, &AboutTab::valueChanged, [&] { ++told; });
    // Setting the current value again must stay silent, and the count of 0 shows that no signal
    // was sent.
    tab.setValue(AboutInfo::about);
    EXPECT_EQ(told, 0);
    tab.setValue(AboutInfo::acknowledgments);
    EXPECT_EQ(told, 1);
    EXPECT_EQ(AboutInfo(AboutInfo::acknowledgments).rawValue(), "Acknowledgments");
}

} // namespace
