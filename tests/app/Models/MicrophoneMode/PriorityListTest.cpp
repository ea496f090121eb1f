// The priority list's rules over a snapshot of the connected devices: what
// the settings page stores when it shows, when the user drags, resets or
// removes, and which microphone it marks as the one in use.

#include "Models/MicrophoneMode/PriorityList.h"
#include "Models/Settings/General.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

using Entries = PriorityList::Entries;
using Device = Devices::Device;

const Device deviceA{QStringLiteral("a"), QStringLiteral("Built-in Microphone")};
const Device deviceB{QStringLiteral("b"), QStringLiteral("Headset")};
const Device deviceC{QStringLiteral("c"), QStringLiteral("USB Mic")};
const Device deviceD{QStringLiteral("d"), QStringLiteral("Desk Mic")};

PrioritizedMicrophone entry(const char* id, const char* name, qint64 priority)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), priority};
}

QStringList ids(const Entries& entries)
{
    QStringList result;
    for (const PrioritizedMicrophone& e : entries)
        result.append(e.id);
    return result;
}

} // namespace

static void PrintTo(const PrioritizedMicrophone& e, std::ostream* out)
{
    *out << '(' << e.id.toStdString() << ", " << e.name.toStdString() << ", " << e.priority << ')';
}

namespace {

// What the settings page stores when it comes on screen: the refresh, then
// the filling of an empty list.
struct ShowCase {
    const char* description;
    MicrophoneMode mode;
    QString fixedId;
    Entries stored;
    QList<Device> devices;
    std::optional<QString> storedFixedId;
    std::optional<Entries> storedList;
};

void PrintTo(const ShowCase& c, std::ostream* out)
{
    *out << c.description;
}

class PageShows : public ::testing::TestWithParam<ShowCase> { };

TEST_P(PageShows, StoresOnlyWhatFollowsTheDevices)
{
    const ShowCase& c = GetParam();
    const PriorityList::Refresh refresh = PriorityList::reconcile(c.mode, c.fixedId, c.stored, c.devices);
    std::optional<Entries> list = refresh.prioritizedMicrophones;
    if (const auto filled = PriorityList::initialList(list.value_or(c.stored), c.devices))
        list = filled;

    EXPECT_EQ(refresh.fixedMicrophoneId, c.storedFixedId);
    EXPECT_EQ(list, c.storedList);
    if (list) {
        QStringList seen;
        for (const QString& id : ids(*list)) {
            EXPECT_FALSE(seen.contains(id)) << "two entries share " << id.toStdString();
            seen.append(id);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixedMicrophone, PageShows,
    ::testing::Values(ShowCase{"the fixed device gone: kept, the user's choice", MicrophoneMode::fixedMicrophone,
                          "gone", {entry("a", "Built-in Microphone", 0)}, {deviceB, deviceC}, std::nullopt,
                          std::nullopt},
        ShowCase{"no fixed device chosen yet: the first connected one", MicrophoneMode::fixedMicrophone, "",
            {entry("a", "Built-in Microphone", 0)}, {deviceB, deviceC}, "b", std::nullopt},
        ShowCase{"the fixed device gone and nothing connected: unchanged", MicrophoneMode::fixedMicrophone, "gone",
            {entry("a", "Built-in Microphone", 0)}, {}, std::nullopt, std::nullopt},
        ShowCase{"the fixed device connected: unchanged", MicrophoneMode::fixedMicrophone, "c",
            {entry("a", "Built-in Microphone", 0)}, {deviceB, deviceC}, std::nullopt, std::nullopt}));

INSTANTIATE_TEST_SUITE_P(EmptyList, PageShows,
    ::testing::Values(
        ShowCase{"three devices, in any mode: priorities 0, 1, 2 in device order", MicrophoneMode::systemDefault, {},
            {}, {deviceC, deviceA, deviceB}, std::nullopt,
            Entries{entry("c", "USB Mic", 0), entry("a", "Built-in Microphone", 1), entry("b", "Headset", 2)}},
        ShowCase{"in Priority List mode too", MicrophoneMode::priorityList, {}, {}, {deviceA, deviceB}, std::nullopt,
            Entries{entry("a", "Built-in Microphone", 0), entry("b", "Headset", 1)}},
        ShowCase{"nothing connected: stays empty", MicrophoneMode::priorityList, {}, {}, {}, std::nullopt,
            std::nullopt}));

INSTANTIATE_TEST_SUITE_P(PriorityListMode, PageShows,
    ::testing::Values(
        ShowCase{"a device back under a new id is re-attached by name, not appended", MicrophoneMode::priorityList,
            {}, {entry("old", "USB Mic", 1)}, {deviceC}, std::nullopt, Entries{entry("c", "USB Mic", 1)}},
        ShowCase{"two new devices follow the largest priority in device order", MicrophoneMode::priorityList, {},
            {entry("b", "Headset", 7), entry("a", "Built-in Microphone", 3)}, {deviceC, deviceA, deviceD, deviceB},
            std::nullopt,
            Entries{entry("b", "Headset", 7), entry("a", "Built-in Microphone", 3), entry("c", "USB Mic", 8),
                entry("d", "Desk Mic", 9)}},
        ShowCase{"nothing changed: nothing stored", MicrophoneMode::priorityList, {},
            {entry("a", "Built-in Microphone", 4), entry("gone", "Old Mic", 2)}, {deviceA}, std::nullopt,
            std::nullopt},
        ShowCase{"two entries named like one device: one is re-attached", MicrophoneMode::priorityList, {},
            {entry("x", "USB Mic", 0), entry("y", "USB Mic", 1)}, {deviceC}, std::nullopt,
            Entries{entry("c", "USB Mic", 0), entry("y", "USB Mic", 1)}},
        ShowCase{"an absent entry named like a listed device keeps its id", MicrophoneMode::priorityList, {},
            {entry("c", "USB Mic", 0), entry("old", "USB Mic", 1)}, {deviceC}, std::nullopt, std::nullopt},
        ShowCase{"stored entries sharing an id: the first shown stays", MicrophoneMode::priorityList, {},
            {entry("c", "Old name", 5), entry("c", "USB Mic", 1), entry("b", "Headset", 3)}, {deviceB, deviceC},
            std::nullopt, Entries{entry("c", "USB Mic", 1), entry("b", "Headset", 3)}},
        ShowCase{"other modes leave a stored list alone", MicrophoneMode::systemDefault, {},
            {entry("old", "USB Mic", 1)}, {deviceC, deviceD}, std::nullopt, std::nullopt}));

// What a drag stores: the row dragged, the row it is dropped over, the
// stored list, and the order afterwards (priorities 0…n−1).
struct MoveCase {
    const char* description;
    Entries stored;
    int from;
    int to;
    std::optional<QStringList> order;
};

void PrintTo(const MoveCase& c, std::ostream* out)
{
    *out << c.description;
}

class Dragging : public ::testing::TestWithParam<MoveCase> { };

TEST_P(Dragging, StoresTheNewOrderRenumbered)
{
    const MoveCase& c = GetParam();
    const std::optional<Entries> result = PriorityList::moved(c.stored, c.from, c.to);
    ASSERT_EQ(result.has_value(), c.order.has_value());
    if (!result)
        return;
    EXPECT_EQ(ids(*result), *c.order);
    for (qsizetype i = 0; i < result->size(); ++i)
        EXPECT_EQ(result->at(i).priority, i);
}

const Entries abcd{entry("A", "A", 0), entry("B", "B", 1), entry("C", "C", 2), entry("D", "D", 3)};

INSTANTIATE_TEST_SUITE_P(Rows, Dragging,
    ::testing::Values(MoveCase{"equal priorities keep their stored order: Z over X",
                          {entry("X", "X", 5), entry("Y", "Y", 5), entry("Z", "Z", 9)}, 2, 0,
                          QStringList{"Z", "X", "Y"}},
        MoveCase{"first over third", abcd, 0, 2, QStringList{"B", "C", "A", "D"}},
        MoveCase{"fourth over second", abcd, 3, 1, QStringList{"A", "D", "B", "C"}},
        MoveCase{"a row over itself", abcd, 1, 1, std::nullopt},
        MoveCase{"past the last row", abcd, 0, 4, std::nullopt},
        MoveCase{"rows taken in shown order, not stored order",
            {entry("B", "B", 8), entry("A", "A", 2), entry("C", "C", 9)}, 0, 1, QStringList{"B", "A", "C"}}));

TEST(PriorityListEdits, ResetKeepsExactlyTheConnectedDevices)
{
    const Entries stored{entry("gone1", "G1", 0), entry("b", "Headset", 1), entry("gone2", "G2", 2),
        entry("a", "Built-in Microphone", 3), entry("gone3", "G3", 4)};
    EXPECT_EQ(PriorityList::reset({deviceA, deviceB}),
        (Entries{entry("a", "Built-in Microphone", 0), entry("b", "Headset", 1)}));
    EXPECT_TRUE(PriorityList::reset({}).isEmpty());
    EXPECT_FALSE(PriorityList::initialList(stored, {deviceA, deviceB}).has_value()) << "a stored list stays";
}

TEST(PriorityListEdits, RemovingAnUnavailableRowKeepsTheAvailableEntryWithItsId)
{
    // Shown: c "USB Mic" (2), c "Old name" (4), gone (7), d (9).
    const Entries stored{
        entry("gone", "Gone Mic", 7), entry("c", "USB Mic", 2), entry("c", "Old name", 4), entry("d", "Desk Mic", 9)};
    const auto rows = PriorityList::matchRows(PriorityList::sorted(stored), {deviceC, deviceD});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0), deviceC);
    EXPECT_FALSE(rows.at(1).has_value()) << "the device is the first row's";
    EXPECT_FALSE(rows.at(2).has_value());
    EXPECT_EQ(rows.at(3), deviceD);

    EXPECT_EQ(PriorityList::removed(stored, 1),
        (Entries{entry("c", "USB Mic", 0), entry("gone", "Gone Mic", 1), entry("d", "Desk Mic", 2)}));
    EXPECT_EQ(PriorityList::removed(stored, 2),
        (Entries{entry("c", "USB Mic", 0), entry("c", "Old name", 1), entry("d", "Desk Mic", 2)}));
    EXPECT_FALSE(PriorityList::removed(stored, 4).has_value());
}

TEST(PriorityListEdits, RowsFindTheirDeviceByIdBeforeAnotherRowTakesItByName)
{
    // The first row's device came back under a new id that the second row
    // already holds: the second row keeps it, the first is unavailable.
    const auto rows
        = PriorityList::matchRows({entry("old", "USB Mic", 0), entry("c", "USB Mic", 1)}, {deviceC, deviceD});
    EXPECT_FALSE(rows.at(0).has_value());
    EXPECT_EQ(rows.at(1), deviceC);
}

struct CurrentCase {
    const char* description;
    MicrophoneMode mode;
    QString fixedId;
    Entries stored;
    QList<Device> devices;
    std::optional<Device> defaultDevice;
    QString expected;
};

void PrintTo(const CurrentCase& c, std::ostream* out)
{
    *out << c.description;
}

class CurrentMicrophone : public ::testing::TestWithParam<CurrentCase> { };

TEST_P(CurrentMicrophone, IsTheOneTheModeSelects)
{
    const CurrentCase& c = GetParam();
    EXPECT_EQ(PriorityList::currentMicrophoneId(c.mode, c.fixedId, c.stored, c.devices, c.defaultDevice), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, CurrentMicrophone,
    ::testing::Values(
        CurrentCase{"System Default: the default device", MicrophoneMode::systemDefault, "c", {}, {deviceB, deviceC},
            deviceB, "b"},
        CurrentCase{"System Default without a default: empty", MicrophoneMode::systemDefault, {}, {}, {}, std::nullopt,
            ""},
        CurrentCase{"Fixed: the connected fixed device", MicrophoneMode::fixedMicrophone, "c", {}, {deviceB, deviceC},
            deviceB, "c"},
        CurrentCase{"Fixed, gone: the default device", MicrophoneMode::fixedMicrophone, "x", {}, {deviceB, deviceC},
            deviceB, "b"},
        CurrentCase{"Priority: the first available in priority order", MicrophoneMode::priorityList, {},
            {entry("c", "USB Mic", 3), entry("gone", "Gone", 0), entry("d", "Desk Mic", 1)}, {deviceC, deviceD},
            deviceC, "d"},
        CurrentCase{"Priority, found by name: the stored id", MicrophoneMode::priorityList, {},
            {entry("old", "USB Mic", 0)}, {deviceB, deviceC}, deviceB, "old"},
        CurrentCase{"Priority, nothing available: the default device", MicrophoneMode::priorityList, {},
            {entry("gone", "Gone", 0)}, {deviceB}, deviceB, "b"}));

TEST(MicrophoneModeTexts, DecodeOnlyInTheirExactLetterCase)
{
    const struct {
        const char* text;
        std::optional<MicrophoneMode> mode;
    } cases[] = {{"System Default", MicrophoneMode::systemDefault},
        {"Fixed Microphone", MicrophoneMode::fixedMicrophone}, {"Priority List", MicrophoneMode::priorityList},
        {"system default", std::nullopt}, {"PRIORITY LIST", std::nullopt}, {"Fixed microphone", std::nullopt},
        {"", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(MicrophoneMode::fromRawValue(QString::fromUtf8(c.text)), c.mode) << c.text;
        if (c.mode) {
            EXPECT_EQ(c.mode->rawValue(), QString::fromUtf8(c.text));
        }
    }
}

TEST(MicrophoneModeTexts, AnEntryWithoutAPriorityEmptiesTheStoredList)
{
    auto store = SettingsStore::inMemory();
    SettingsSections::General general(*store);
    store->setData(QStringLiteral("general.prioritized.microphones"),
        R"([{"id":"a","name":"A","priority":0},{"id":"b","name":"B"}])");
    EXPECT_TRUE(general.prioritizedMicrophones().isEmpty());
    store->setData(QStringLiteral("general.prioritized.microphones"),
        R"([{"id":"a","name":"A","priority":0},{"id":"b","name":"B","priority":0}])");
    EXPECT_EQ(ids(PriorityList::sorted(general.prioritizedMicrophones())), (QStringList{"a", "b"}));
}

} // namespace
