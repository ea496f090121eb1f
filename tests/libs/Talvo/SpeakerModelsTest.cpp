#include "ScriptedBackend.h"

#include "Talvo/SpeakerModels.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace Talvo;

namespace {

TEST(SpeakerModelFamily, SortformerRowsKeepTheirValues)
{
    const auto all = SpeakerModels::all();
    ASSERT_GE(all.size(), 3u);
    const std::vector<std::pair<QString, QString>> rows = {
        { QStringLiteral("sortformer-SortformerV2"), QStringLiteral("Sortformer (Default)") },
        { QStringLiteral("sortformer-SortformerNvidiaLowV2"), QStringLiteral("Sortformer (Low Latency)") },
        { QStringLiteral("sortformer-SortformerNvidiaHighV2"), QStringLiteral("Sortformer (High Latency)") },
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(all[i].id(), rows[i].first);
        EXPECT_EQ(all[i].name(), rows[i].second);
        EXPECT_EQ(all[i].description(), QStringLiteral("Nvidia Sortformer streaming speaker diarization"));
        EXPECT_EQ(all[i].sizeInMB(), 240);
        EXPECT_FALSE(all[i].isCancellable());
        EXPECT_TRUE(all[i].isDownloadable());
    }
    const auto presets = { SortformerStreamingSettings::preset(SortformerVariant::default_),
        SortformerStreamingSettings::preset(SortformerVariant::lowLatency),
        SortformerStreamingSettings::preset(SortformerVariant::highLatency) };
    std::vector<std::vector<int>> table;
    for (const auto& p : presets)
        table.push_back({ p.chunkLength, p.leftContext, p.rightContext, p.fifoLength, p.speakerCacheLength,
            p.speakerCacheUpdatePeriod });
    EXPECT_EQ(table, (std::vector<std::vector<int>> { { 6, 1, 7, 40, 188, 31 }, { 6, 1, 7, 188, 188, 144 },
                         { 340, 1, 40, 40, 188, 340 } }));
}

TEST(SpeakerModelFamily, OnlyModelsThatRunHereAreAvailable)
{
    auto backend = std::make_shared<ScriptedBackend>();
    backend->supported = false;
    SpeakerModels::install(AnySpeakerModel(SortformerSpeakerModel(SortformerVariant::lowLatency, false, backend)));
    // Same id as a built-in row: the catalogue lists it twice, but only the
    // one that runs is available.
    std::vector<QString> listed, available;
    for (const auto& m : SpeakerModels::all())
        listed.push_back(m.id());
    for (const auto& m : SpeakerModels::available()) {
        EXPECT_TRUE(m.runsHere()) << m.id().toStdString();
        available.push_back(m.id());
    }
    EXPECT_EQ(std::count(listed.begin(), listed.end(), QStringLiteral("sortformer-SortformerNvidiaLowV2")), 2);
    EXPECT_EQ(std::count(available.begin(), available.end(), QStringLiteral("sortformer-SortformerNvidiaLowV2")), 1);
    EXPECT_EQ(available.front(), QStringLiteral("sortformer-SortformerV2"));
}

TEST(SpeakerModelFamily, ErasedModelsCompareAndHashByIdAndReadLive)
{
    auto backend = std::make_shared<ScriptedBackend>();
    const AnySpeakerModel a(SortformerSpeakerModel(SortformerVariant::default_, false, backend));
    const AnySpeakerModel b(SortformerSpeakerModel(SortformerVariant::default_, true));
    const AnySpeakerModel c(SortformerSpeakerModel(SortformerVariant::lowLatency, false, backend));
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(std::hash<AnySpeakerModel>()(a), std::hash<AnySpeakerModel>()(b));
    EXPECT_EQ(std::unordered_set<AnySpeakerModel>({ a, b, c }).size(), 2u);
    EXPECT_TRUE(b.isCancellable());

    // Two reads of the catalogue give equal but separately made entries.
    EXPECT_EQ(SpeakerModels::all()[0], SpeakerModels::all()[0]);

    EXPECT_FALSE(a.isDownloaded());
    QDir().mkpath(backend->modelPath(SortformerVariant::default_));
    EXPECT_TRUE(a.isDownloaded());
}

} // namespace
