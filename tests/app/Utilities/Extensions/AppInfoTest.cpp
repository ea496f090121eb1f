/*
 * Checks AppInfo, which reads addresses, names and versions from a JSON dictionary and texts from
 * resources. Most tests pass in a small dictionary and compare both the answer and the log,
 * because a missing or mistyped attribute is logged while an unusable address is not. The address
 * accessors share one table, so the same parameterized tests run for each of them. Tests of
 * AppInfo::main() read the application's real information, which one test replaces for a while.
 */
#include "Utilities/Extensions/AppInfo.h"
#include "TestSupport/QtPrinters.h"
#include "LogCollector/RecordedLog.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct Accessor {
    const char* attribute;
    QUrl (AppInfo::*read)() const;
};

void PrintTo(const Accessor& accessor, std::ostream* out)
{
    *out << accessor.attribute;
}

// The attribute must be spelled exactly as its accessor looks it up, "DownloderPluginTimestampURL"
// included: the tests build the dictionary key and the expected log message from it. It also
// serves as the test's name, so it may hold only letters, digits and underscores.
const Accessor kAccessors[] = {
    {"UrlWebsite", &AppInfo::websiteUrl},
    {"UrlFacebook", &AppInfo::facebookUrl},
    {"UrlLinkedIn", &AppInfo::linkedInUrl},
    {"UrlReddit", &AppInfo::redditUrl},
    {"UrlXSocial", &AppInfo::xSocialUrl},
    {"UrlFeedback", &AppInfo::feedbackURL},
    {"UrlRoadmap", &AppInfo::roadmapUrl},
    {"UrlHelpCenter", &AppInfo::helpCenterUrl},
    {"UrlSupport", &AppInfo::supportURL},
    {"DownloaderPluginURL", &AppInfo::downloaderUrl},
    {"DownloderPluginTimestampURL", &AppInfo::downloaderTimestampUrl},
    {"KeyboardShortcutsURL", &AppInfo::keyboardShortcutsURL},
};

QString addressFor(const QString& attribute)
{
    return QStringLiteral("https://example.org/") + attribute;
}

class AddressAccessorTest : public ::testing::TestWithParam<Accessor> {
protected:
    QString attribute() const { return QString::fromUtf8(GetParam().attribute); }
    // Builds a new AppInfo for each read, so nothing carries over between two dictionaries. The
    // outer parentheses are needed because a call binds tighter than the member pointer operator.
    QUrl read(const QJsonObject& info) const { return (AppInfo(info).*GetParam().read)(); }
    QStringList logged() const { return m_log.messages("orvanta.Extensions"); }

    // A member, so it is already recording when the test body starts.
    RecordedLog m_log;
};

TEST_P(AddressAccessorTest, ReadsItsAttributeUnderTheOvPrefix)
{
    EXPECT_EQ(read({{"OV" + attribute(), addressFor(attribute())}}), QUrl(addressFor(attribute())));
    EXPECT_TRUE(logged().isEmpty());
}

TEST_P(AddressAccessorTest, AMissingAttributeGivesTheFallbackAndIsLogged)
{
    EXPECT_EQ(read({{"OVSomethingElse", "https://example.org/"}}), AppInfo::fallbackUrl());
    EXPECT_EQ(logged(), QStringList({"Bundle attribute [key=" + attribute() + "] does not exist"}));
}

TEST_P(AddressAccessorTest, AValueOfAnotherKindGivesTheFallbackAndIsLogged)
{
    EXPECT_EQ(read({{"OV" + attribute(), 42}}), AppInfo::fallbackUrl());
    // An array is refused even though its one element is a good address.
    EXPECT_EQ(read({{"OV" + attribute(), QJsonArray{addressFor(attribute())}}}), AppInfo::fallbackUrl());
    const QString message = "Bundle attribute [key=" + attribute() + "] is not String";
    // One message for each of the two reads: repeats are not held back.
    EXPECT_EQ(logged(), QStringList({message, message}));
}

TEST_P(AddressAccessorTest, TheBareAttributeNameIsNeverConsulted)
{
    // The key is there but lacks "OV", so the accessor has to treat the attribute as missing.
    EXPECT_EQ(read({{attribute(), addressFor(attribute())}}), AppInfo::fallbackUrl());
}

TEST_P(AddressAccessorTest, TheApplicationsOwnInformationHasAUsableAddress)
{
    const QUrl url = (AppInfo::main().*GetParam().read)();
    EXPECT_NE(url, AppInfo::fallbackUrl());
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_TRUE(logged().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Accessors, AddressAccessorTest, ::testing::ValuesIn(kAccessors),
    [](const auto& info) { return std::string(info.param.attribute); });

class UnusableAddressTest : public ::testing::TestWithParam<const char*> { };

TEST_P(UnusableAddressTest, TextThatIsNoCompleteAddressGivesTheFallbackQuietly)
{
    RecordedLog log;
    const AppInfo info(QJsonObject{{"OVUrlWebsite", QString::fromUtf8(GetParam())}});
    // The attribute exists and is text, so the lookup itself succeeds and has nothing to log; only
    // turning the text into an address fails.
    EXPECT_EQ(info.websiteUrl(), AppInfo::fallbackUrl());
    EXPECT_TRUE(log.messages("orvanta.Extensions").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UnusableAddressTest, ::testing::Values("", "not an address", "relative/path", "http://exa mple.com"));

TEST(AppInfoTest, FallbackIsAValidAbsoluteAddress)
{
    EXPECT_TRUE(AppInfo::fallbackUrl().isValid());
    EXPECT_FALSE(AppInfo::fallbackUrl().isRelative());
}

TEST(AppInfoTest, WithoutADictionaryEveryAttributeIsMissing)
{
    RecordedLog log;
    // No dictionary at all differs from an empty one: the message is about the dictionary, not
    // about a single key.
    const AppInfo info(std::nullopt);
    EXPECT_FALSE(info.stringFrom("Group"));
    EXPECT_EQ(info.supportURL(), AppInfo::fallbackUrl());
    EXPECT_EQ(info.version(), "");
    EXPECT_FALSE(info.bundleIdentifier());
    EXPECT_EQ(log.messages("orvanta.Extensions"),
        QStringList({"Unable to read Bundle Dictionary", "Unable to read Bundle Dictionary"}));
}

TEST(AppInfoTest, StringFromAnswersTheTextOfAnAttribute)
{
    // Callers leave out the prefix, so "Group" finds "OVGroup". The boolean is not turned into
    // text and gives no value.
    const AppInfo info(QJsonObject{{"OVGroup", "group.example"}, {"OVPluginName", true}});
    EXPECT_EQ(info.stringFrom("Group"), QString("group.example"));
    EXPECT_FALSE(info.stringFrom("PluginName"));
    EXPECT_FALSE(info.stringFrom("Missing"));
}

TEST(AppInfoTest, StandardEntriesAreEmptyWhenMissingOrNotText)
{
    RecordedLog log;
    // The build is given as a number, which is not converted: build() must answer with empty text,
    // not "241".
    const AppInfo info(QJsonObject{{"CFBundleShortVersionString", "2.4.1"}, {"CFBundleVersion", 241}});
    EXPECT_EQ(info.version(), "2.4.1");
    EXPECT_EQ(info.build(), "");
    EXPECT_EQ(info.displayName(), "");
    EXPECT_TRUE(log.messages("orvanta.Extensions").isEmpty());
}

TEST(AppInfoTest, TheApplicationKnowsItsNameVersionAndIdentifier)
{
    const AppInfo info = AppInfo::main();
    EXPECT_EQ(info.displayName(), "Orvanta");
    EXPECT_EQ(info.bundleIdentifier(), QString("ltd.tamsel.orvanta"));
    EXPECT_FALSE(info.version().isEmpty());
    EXPECT_FALSE(info.build().isEmpty());
    EXPECT_EQ(info.stringFrom("PluginName"), QString("VideoDownloadPlugin"));
    EXPECT_TRUE(info.stringFrom("Group"));
}

TEST(AppInfoTest, ASubstitutedMainIsUsedUntilItIsTakenAway)
{
    AppInfo::setMain(AppInfo(QJsonObject{{"CFBundleDisplayName", "Substitute"}}));
    EXPECT_EQ(AppInfo::main().displayName(), "Substitute");
    // The substitute is shared by the whole process, so it has to be taken away here, or later
    // tests that read main() would see it.
    AppInfo::setMain(std::nullopt);
    EXPECT_EQ(AppInfo::main().displayName(), "Orvanta");
}

// ---- resources ----

class ContentTest : public ::testing::Test {
protected:
    // The second argument is the root under which content() looks for its files; these tests need
    // no attributes, so the dictionary is empty.
    AppInfo m_info{QJsonObject{}, QStringLiteral(":/test-resources")};
};

TEST_F(ContentTest, AMissingResourceSaysItWasNotFound)
{
    // A failure comes back as ordinary text, so a caller that wants to notice it has to look for
    // the "$ERROR$" at its start.
    EXPECT_EQ(m_info.content("Legal", "md"), "$ERROR$ Unable to find resource: Legal.md");
    // About.md exists under the test root, as the next test shows, but not in the application's
    // own resources: each object searches its own root.
    EXPECT_EQ(AppInfo::main().content("About", "md"), "$ERROR$ Unable to find resource: About.md");
}

TEST_F(ContentTest, AResourceIsReadWhole)
{
    EXPECT_EQ(m_info.content("About", "md"), QString::fromUtf8("# About\n\nOrvanta \u2014 speech to text.\n"));
}

TEST_F(ContentTest, AByteOrderMarkNamesTheEncoding)
{
    // The mark selects the decoding and must not remain in the text, which starts with "Hi".
    EXPECT_EQ(m_info.content("Utf16", "txt"), QString::fromUtf8("Hi \u00e9"));
}

TEST_F(ContentTest, TextThatCannotBeDecodedSaysSo)
{
    // The file is found but its bytes do not decode, so the message differs from the one for a
    // missing resource.
    EXPECT_EQ(m_info.content("Broken", "txt"), "$ERROR$ Unable to get content of resource: Broken.txt");
}

TEST_F(ContentTest, TheApplicationsOwnResourcesAreReachable)
{
    EXPECT_TRUE(AppInfo::main().content("app-info", "json").contains("CFBundleIdentifier"));
}

} // namespace
