#include "Models/NewFeatures/LabelManager.h"
#include "Utilities/Persistence/SettingsStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

const QString mix = QStringLiteral("mixAndTranscribe");
const QString batch = QStringLiteral("batchTranscribe");
const QSet<QString> allFive{
    mix, batch, QStringLiteral("audioExport"), QStringLiteral("ignoreList"), QStringLiteral("findAndReplace")};
const QSet<QString> theFourOf18 = allFive - QSet<QString>{mix};

struct VersionCase {
    const char* shortVersion;
    QStringList recent;
    QSet<QString> newFeatures;
};

void PrintTo(const VersionCase& c, std::ostream* out)
{
    *out << '"' << c.shortVersion << '"';
}

class LabelManagerVersions : public ::testing::TestWithParam<VersionCase> { };

TEST_P(LabelManagerVersions, CountFeaturesOfTheLastThreeMinorVersions)
{
    const VersionCase& c = GetParam();
    const QString current = NewFeatures::currentVersion(QString::fromUtf8(c.shortVersion));
    EXPECT_EQ(NewFeatures::recentVersions(current, 3), c.recent);

    const auto store = SettingsStore::inMemory();
    const LabelManager manager(*store, QString::fromUtf8(c.shortVersion));
    EXPECT_EQ(manager.newFeatures(), c.newFeatures);
}

INSTANTIATE_TEST_SUITE_P(LabelManager, LabelManagerVersions,
    ::testing::Values(VersionCase{"1.9", {"1.9", "1.8", "1.7"}, allFive},
        VersionCase{"1.10", {"1.10", "1.9", "1.8"}, theFourOf18}, VersionCase{"2.0", {"2.0"}, {}},
        VersionCase{"2.1", {"2.1", "2.0"}, {}}, VersionCase{"3.0", {"3.0"}, {}},
        VersionCase{"1.08", {"1.8", "1.7", "1.6"}, allFive}, VersionCase{"1.8.2", {"1.8", "1.7", "1.6"}, allFive},
        VersionCase{"7", {"1.0"}, {}}, VersionCase{"", {"1.0"}, {}}, VersionCase{"x.y", {"1.0"}, {}}));

TEST(LabelManager, OpenedFeaturesStayOpenedAcrossLaunches)
{
    const auto store = SettingsStore::inMemory();
    {
        LabelManager first(*store, QStringLiteral("1.9"));
        int changed = 0;
        QObject::connect(&first, &LabelManager::newFeaturesChanged, [&] { ++changed; });
        first.markAsAccessed(batch);
        EXPECT_FALSE(first.isNew(batch)) << "removed at once";
        EXPECT_EQ(changed, 1);
    }
    EXPECT_EQ(store->boolValue(QStringLiteral("accessed_batchTranscribe")), true);

    LabelManager second(*store, QStringLiteral("1.9"));
    EXPECT_EQ(second.newFeatures(), allFive - QSet<QString>{batch});
}

TEST(LabelManager, MarkingAKeyThatIsNotNewStoresItAndStillNotifies)
{
    const auto store = SettingsStore::inMemory();
    LabelManager manager(*store, QStringLiteral("2.0"));
    int changed = 0;
    QObject::connect(&manager, &LabelManager::newFeaturesChanged, [&] { ++changed; });
    manager.markAsAccessed(QStringLiteral("somethingElse"));
    EXPECT_EQ(store->boolValue(QStringLiteral("accessed_somethingElse")), true);
    EXPECT_TRUE(manager.newFeatures().isEmpty());
    EXPECT_EQ(changed, 1);
}

TEST(LabelManager, AStoredFalseDoesNotCountAsOpened)
{
    const auto store = SettingsStore::inMemory();
    store->setBool(QStringLiteral("accessed_mixAndTranscribe"), false);
    const LabelManager manager(*store, QStringLiteral("1.9"));
    EXPECT_TRUE(manager.isNew(mix));
}

} // namespace
