/*
 * Checks which microphone id the general settings resolve to for a stored mode, a fixed id, a
 * priority list and the devices connected at that moment. Each table row fills an in-memory store
 * through raw keys, builds a fake device list and compares the resolved id. When a mode finds no
 * match, the default input is used, and with no device at all the id is empty. Two further tests
 * cover the stored form of the priority list and the lookup of modes by text.
 */
#include "Models/MicrophoneMode/MicrophoneMode.h"
#include "Models/MicrophoneMode/PrioritizedMicrophone.h"
#include "Models/Settings/General.h"
#include "Utilities/CoreAudio/FakeDevices.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

const Devices::Device builtIn{QStringLiteral("built-in"), QStringLiteral("Built-in Microphone")};
const Devices::Device usb{QStringLiteral("usb-1"), QStringLiteral("USB Mic")};
// Shares its name with usb but not its id, so a match by name alone is ambiguous between the two.
const Devices::Device usbAgain{QStringLiteral("usb-2"), QStringLiteral("USB Mic")};
const Devices::Device headset{QStringLiteral("headset"), QStringLiteral("Headset")};
// Names and ids with an accent, precomposed as the system reports them.
const Devices::Device builtInFr{QStringLiteral("micro-int\u00e9gr\u00e9"), QStringLiteral("Micro int\u00e9gr\u00e9")};

// One row of the tables below. A null mode, fixedId or priorityList leaves that key unset, which
// is not the same as storing an empty value. An empty expected id means that no microphone is
// available.
struct MicrophoneCase {
    const char* description;
    const char* mode;
    const char* fixedId;
    const char* priorityList;
    QList<Devices::Device> connected;
    std::optional<Devices::Device> defaultDevice;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MicrophoneCase. Failures then show the description instead of raw bytes.
void PrintTo(const MicrophoneCase& c, std::ostream* out)
{
    *out << c.description;
}

} // namespace

class EffectiveMicrophone : public ::testing::TestWithParam<MicrophoneCase> {
protected:
    // Must be declared before general, which is built from a reference to the store and has to be
    // destroyed first.
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    SettingsSections::General general{*store};
};

TEST_P(EffectiveMicrophone, ResolvesTheModeOverTheConnectedDevices)
{
    const MicrophoneCase& c = GetParam();
    // Values are written under their raw keys, not through setters, so a row can hold text that no
    // valid mode or list would produce.
    if (c.mode)
        store->setString(QStringLiteral("general.microphone.mode"), QString::fromUtf8(c.mode));
    if (c.fixedId)
        store->setString(QStringLiteral("general.fixed.microphone.id"), QString::fromUtf8(c.fixedId));
    if (c.priorityList)
        store->setData(QStringLiteral("general.prioritized.microphones"), c.priorityList);
    const FakeDevices devices(c.connected, c.defaultDevice);

    // QString compares code units, so a composed and a decomposed spelling of one id count as
    // different here. The expected text therefore also fixes which spelling is returned.
    EXPECT_EQ(general.effectiveMicrophoneId(devices), QString::fromUtf8(c.expected));
}

// In the last row the mode text differs from "Priority List" in letter case only, so it is treated
// as unknown. The listed headset is connected but ignored, and the default input wins.
INSTANTIATE_TEST_SUITE_P(SystemDefault, EffectiveMicrophone,
    ::testing::Values(
        MicrophoneCase{"nothing stored: the default input", nullptr, nullptr, nullptr, {builtIn, usb}, usb, "usb-1"},
        MicrophoneCase{"no device at all", "System Default", nullptr, nullptr, {}, std::nullopt, ""},
        MicrophoneCase{"an unknown mode text", "priority list", nullptr,
            R"([{"id":"headset","name":"Headset","priority":1}])", {builtIn, headset}, builtIn, "built-in"}));

// A fixed id matches across composed and decomposed accents, but not across letter case. In the
// accent row the result is the id as stored, not the device's own spelling.
INSTANTIATE_TEST_SUITE_P(FixedMicrophone, EffectiveMicrophone,
    ::testing::Values(MicrophoneCase{"the fixed device is connected", "Fixed Microphone", "headset", nullptr,
                          {builtIn, headset}, builtIn, "headset"},
        MicrophoneCase{
            "the fixed device is gone", "Fixed Microphone", "headset", nullptr, {builtIn, usb}, usb, "usb-1"},
        MicrophoneCase{"no fixed device chosen", "Fixed Microphone", nullptr, nullptr, {builtIn}, builtIn, "built-in"},
        MicrophoneCase{"no device at all", "Fixed Microphone", "headset", nullptr, {}, std::nullopt, ""},
        MicrophoneCase{"a decomposed fixed id matches the precomposed device id", "Fixed Microphone",
            "micro-inte\u0301gre\u0301", nullptr, {builtIn, builtInFr}, builtIn, "micro-inte\u0301gre\u0301"},
        MicrophoneCase{"a fixed id differing in letter case only is gone", "Fixed Microphone", "HEADSET", nullptr,
            {builtIn, headset}, builtIn, "built-in"}));

// Entries are tried from the smallest priority up, and ties keep their stored order whatever the
// device order. With usb-1 at 2 and headset at 1, headset wins. An entry can match by id or, when
// its id is gone, by name, and the result is then the connected device's id: old-id named Headset
// gives headset. The unreadable row lacks a priority field, which drops the whole list and leads
// to the default input.
INSTANTIATE_TEST_SUITE_P(PriorityList, EffectiveMicrophone,
    ::testing::Values(
        MicrophoneCase{"the smaller priority wins", "Priority List", nullptr,
            R"([{"id":"usb-1","name":"USB Mic","priority":2},{"id":"headset","name":"Headset","priority":1}])",
            {builtIn, usb, headset}, builtIn, "headset"},
        MicrophoneCase{"equal priorities keep their stored order", "Priority List", nullptr,
            R"([{"id":"usb-1","name":"USB Mic","priority":1},{"id":"headset","name":"Headset","priority":1}])",
            {builtIn, headset, usb}, builtIn, "usb-1"},
        MicrophoneCase{"an entry whose id is gone matches by name", "Priority List", nullptr,
            R"([{"id":"old-id","name":"Headset","priority":1}])", {builtIn, headset}, builtIn, "headset"},
        MicrophoneCase{"a name shared by two devices gives the first in the device list", "Priority List", nullptr,
            R"([{"id":"old-id","name":"USB Mic","priority":1}])", {builtIn, usbAgain, usb}, builtIn, "usb-2"},
        MicrophoneCase{"an entry that matches nothing is passed over", "Priority List", nullptr,
            R"([{"id":"x","name":"X","priority":0},{"id":"usb-1","name":"USB Mic","priority":5}])", {builtIn, usb},
            builtIn, "usb-1"},
        MicrophoneCase{"none connected: the default input", "Priority List", nullptr,
            R"([{"id":"x","name":"X","priority":0}])", {builtIn}, builtIn, "built-in"},
        MicrophoneCase{"an empty list", "Priority List", nullptr, "[]", {builtIn, usb}, usb, "usb-1"},
        MicrophoneCase{"an unreadable list", "Priority List", nullptr, R"([{"id":"usb-1","name":"USB Mic"}])",
            {builtIn, usb}, builtIn, "built-in"},
        MicrophoneCase{"no device at all", "Priority List", nullptr,
            R"([{"id":"usb-1","name":"USB Mic","priority":1}])", {}, std::nullopt, ""},
        MicrophoneCase{"a decomposed stored name matches the precomposed device name", "Priority List", nullptr,
            "[{\"id\":\"old-id\",\"name\":\"Micro inte\u0301gre\u0301\",\"priority\":1}]", {builtIn, builtInFr},
            builtIn, "micro-int\u00e9gr\u00e9"},
        MicrophoneCase{"a name differing in letter case only does not match", "Priority List", nullptr,
            R"([{"id":"old-id","name":"headset","priority":1}])", {builtIn, headset}, builtIn, "built-in"}));

TEST(PrioritizedMicrophones, RoundTripInTheStoredFormAndLeaveUnreadableDataAlone)
{
    auto store = SettingsStore::inMemory();
    SettingsSections::General general(*store);
    // The priorities are out of order and one is negative, which shows that saving neither sorts
    // the list nor limits its values.
    const QList<PrioritizedMicrophone> list{
        {QStringLiteral("a"), QStringLiteral("A"), 2}, {QStringLiteral("b"), QStringLiteral("B"), -1}};

    general.setPrioritizedMicrophones(list);
    EXPECT_EQ(general.prioritizedMicrophones(), list);
    // Compares exact bytes, so the key order and the compact layout without spaces are part of the
    // stored form.
    EXPECT_EQ(general.prioritizedMicrophonesData(),
        QByteArray(R"([{"id":"a","name":"A","priority":2},{"id":"b","name":"B","priority":-1}])"));

    // The priority is a string instead of a number, so the list reads as empty. Reading must not
    // write that empty list back, or the user's stored data would be lost.
    store->setData(QStringLiteral("general.prioritized.microphones"), R"([{"id":"a","name":"A","priority":"1"}])");
    EXPECT_TRUE(general.prioritizedMicrophones().isEmpty());
    EXPECT_EQ(store->dataValue(QStringLiteral("general.prioritized.microphones")),
        QByteArray(R"([{"id":"a","name":"A","priority":"1"}])"));
}

TEST(MicrophoneModes, AreFoundOnlyByTheirExactRawValue)
{
    // The raw value is the stored text itself, so changing its letter case or wording would make
    // saved settings unreadable as a mode.
    EXPECT_EQ(MicrophoneMode::fromRawValue(QStringLiteral("Fixed Microphone")), MicrophoneMode::fixedMicrophone);
    EXPECT_FALSE(MicrophoneMode::fromRawValue(QStringLiteral("fixed microphone")).has_value());
    EXPECT_EQ(MicrophoneMode::allCases().size(), 3);
}
