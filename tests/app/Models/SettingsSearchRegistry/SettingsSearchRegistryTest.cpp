/*
 * Checks the text search over the shared settings registry, and which page its items lead to. A
 * table of queries runs through one parameterized test that compares the titles found, in order,
 * with the expected ones. Two more tests walk the registry's own items to check a search for a
 * space and the page behind some titles.
 */
#include "Models/SettingsSearchRegistry/SettingsSearchRegistry.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SearchCase {
    const char* query;
    QStringList titles;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SearchCase. A failure then names the query and not the raw bytes of the struct.
void PrintTo(const SearchCase& c, std::ostream* out)
{
    *out << '"' << c.query << '"';
}

QStringList titlesOf(const QList<SearchableSettingItem>& items)
{
    QStringList titles;
    for (const auto& item : items)
        titles.append(item.title);
    return titles;
}

} // namespace

class SettingsSearch : public ::testing::TestWithParam<SearchCase> { };

TEST_P(SettingsSearch, FindsTitlesContainingTheTextInRegistryOrder)
{
    const auto found = SettingsSearchRegistry::shared().search(QString::fromUtf8(GetParam().query));
    EXPECT_EQ(titlesOf(found), GetParam().titles);
}

// Matching ignores case and takes the query as typed, spaces included: "beam " finds "Beam size",
// while "size " finds nothing because no title goes on after that word. An empty query gives no
// results, not the whole registry.
INSTANTIATE_TEST_SUITE_P(Queries, SettingsSearch,
    ::testing::Values(SearchCase{"", {}}, SearchCase{"watch", {QStringLiteral("Watch Folders")}},
        SearchCase{"WATCH", {QStringLiteral("Watch Folders")}},
        SearchCase{"record", {QStringLiteral("Record meetings"), QStringLiteral("Start recording automatically")}},
        SearchCase{"mode",
            {QStringLiteral("Chunking mode"), QStringLiteral("Voice Models"), QStringLiteral("Intelligence Models")}},
        SearchCase{"&", {QStringLiteral("Find & Replace")}}, SearchCase{"beam ", {QStringLiteral("Beam size")}},
        SearchCase{"size ", {}}, SearchCase{"input device", {QStringLiteral("Default input device")}},
        SearchCase{"zzz", {}},
        // The page's own words: the row reads "Show in system tray".
        SearchCase{"tray", {QStringLiteral("Show in system tray")}}, SearchCase{"menubar", {}}));

TEST(SettingsSearchRegistryItems, ASpaceFindsEveryTitleOfMoreThanOneWord)
{
    const auto& registry = SettingsSearchRegistry::shared();
    QStringList expected;
    for (const auto& item : registry.items()) {
        if (item.title.contains(QLatin1Char(' ')))
            expected.append(item.title);
    }
    EXPECT_EQ(titlesOf(registry.search(QStringLiteral(" "))), expected);
    // Guards against two empty lists comparing equal above, and has to change when a title of
    // several words is added or removed.
    EXPECT_EQ(expected.size(), 34);
}

TEST(SettingsSearchRegistryItems, LeadToTheirPages)
{
    const auto& registry = SettingsSearchRegistry::shared();
    ASSERT_EQ(registry.items().size(), 43);
    // Gives a null string for an unknown title, so a renamed item fails the comparison with its
    // page.
    const auto pageOf = [&](const char* title) {
        for (const auto& item : registry.items()) {
            if (item.title == QLatin1String(title))
                return item.section.rawValue();
        }
        return QString();
    };
    EXPECT_EQ(pageOf("Default input device"), QStringLiteral("General"));
    EXPECT_EQ(pageOf("Anonymous usage data"), QStringLiteral("Transcription"));
    EXPECT_EQ(pageOf("Cleanup"), QStringLiteral("Cleanup"));
    EXPECT_EQ(pageOf("Summarization"), QStringLiteral("Summarization"));
    EXPECT_EQ(pageOf("Volume meters"), QStringLiteral("Record Meetings"));
}
