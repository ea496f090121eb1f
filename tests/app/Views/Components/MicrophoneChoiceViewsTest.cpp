// The microphone picker of the tray and the Microphone settings page,
// offscreen, over a device list and monitor states set by the tests. A
// picture of the page in Priority List mode is left in screens/ for review.

#include "../../Models/Settings/UsageRecorder.h"

#include "Models/MicrophoneMode/PriorityListModel.h"
#include "Models/Settings/General.h"
#include "Utilities/CoreAudio/FakeDevices.h"
#include "Features/Recording/Views/AudioInputSettingsView/AudioInputSettingsView.h"
#include "Features/Recording/Views/AudioInputSettingsView/MicrophoneDeviceType.h"
#include "Features/Recording/Views/AudioInputSettingsView/PriorityListView.h"
#include "Views/Components/MicrophonePickerView/MicrophonePickerView.h"

#include "TestSupport/WaitUntil.h"
#include "TestSupport/QtPrinters.h"

#include <QComboBox>
#include <QApplication>
#include <ostream>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

const Devices::Device builtIn{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Audio")};
const Devices::Device headset{QStringLiteral("bluez_input.headset"), QStringLiteral("Headset")};
const Devices::Device usb{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Mic")};
const Devices::Device desk{QStringLiteral("desk"), QStringLiteral("Desk Mic")};

PrioritizedMicrophone entry(const Devices::Device& device, qint64 priority)
{
    return {device.uniqueId, device.localizedName, priority};
}

QStringList storedIds(const SettingsSections::General& settings)
{
    QStringList ids;
    for (const PrioritizedMicrophone& e : PriorityList::sorted(settings.prioritizedMicrophones()))
        ids.append(e.id);
    return ids;
}

class MicrophoneChoiceViews : public ::testing::Test {
protected:
    QStringList itemTexts(const QMenu& menu) const
    {
        QStringList texts;
        for (const QAction* action : menu.actions())
            texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
    QString checkedText(const QMenu& menu) const
    {
        for (const QAction* action : menu.actions()) {
            if (action->isChecked())
                return action->text();
        }
        return {};
    }
    QAction* item(const QMenu& menu, const QString& text) const
    {
        for (QAction* action : menu.actions()) {
            if (action->text() == text)
                return action;
        }
        return nullptr;
    }
    QList<QString> reportNames() const
    {
        QList<QString> names;
        for (const UsageReport& report : m_usage.reports())
            names.append(report.name);
        return names;
    }

    UsageRecorder m_usage;
    std::unique_ptr<SettingsStore> m_store = SettingsStore::inMemory();
    SettingsSections::General m_settings{*m_store};
    FakeDevices m_devices;
};

// The picker.

TEST_F(MicrophoneChoiceViews, WithoutAMicrophoneThePickerSaysSoAndShowsItChosen)
{
    MicrophonePickerView picker(m_settings, m_devices);
    EXPECT_EQ(picker.title(), "Input device");
    EXPECT_EQ(itemTexts(picker), (QStringList{"No microphones available", "-"}));
    QAction* none = item(picker, "No microphones available");
    EXPECT_TRUE(none->isChecked());
    EXPECT_FALSE(none->isEnabled());
}

TEST_F(MicrophoneChoiceViews, ThePickerChecksTheModesMicrophoneAndAChoicePinsIt)
{
    m_devices.setDevices({builtIn, headset, usb});
    m_devices.setDefaultDevice(headset);
    MicrophonePickerView picker(m_settings, m_devices);
    EXPECT_EQ(itemTexts(picker), (QStringList{"-", "Built-in Audio", "Headset", "USB Mic"}));
    EXPECT_EQ(checkedText(picker), "Headset") << "System Default: the default input";

    // Priority List: an entry found only by its name checks that device.
    m_settings.setPrioritizedMicrophones({{QStringLiteral("old-id"), QStringLiteral("USB Mic"), 0}});
    m_settings.setMicrophoneMode(MicrophoneMode::priorityList);
    EXPECT_EQ(checkedText(picker), "USB Mic");

    // Choosing the checked default pins it as the fixed microphone.
    m_settings.setMicrophoneMode(MicrophoneMode::systemDefault);
    m_usage.clear();
    item(picker, "Headset")->trigger();
    EXPECT_EQ(m_settings.microphoneMode(), MicrophoneMode::fixedMicrophone);
    EXPECT_EQ(m_settings.fixedMicrophoneId(), headset.uniqueId);
    EXPECT_EQ(checkedText(picker), "Headset");
    EXPECT_EQ(reportNames(),
        (QList<QString>{"App_Settings_MicrophoneMode_changed", "App_Settings_PreferredMicrophone_changed"}));
    EXPECT_EQ(m_usage.reports().first().parameters.value("mode"), "Fixed Microphone");

    // The fixed microphone chosen again: the mode is written again, the
    // microphone did not change.
    m_usage.clear();
    item(picker, "Headset")->trigger();
    EXPECT_EQ(reportNames(), QList<QString>{"App_Settings_MicrophoneMode_changed"});

    // Another one, and a change made elsewhere while the picker exists.
    m_usage.clear();
    item(picker, "Built-in Audio")->trigger();
    m_settings.setFixedMicrophoneId(usb.uniqueId);
    EXPECT_EQ(reportNames(), (QList<QString>{"App_Settings_MicrophoneMode_changed",
                                 "App_Settings_PreferredMicrophone_changed", "App_Settings_PreferredMicrophone_changed"}));
    EXPECT_EQ(checkedText(picker), "USB Mic");
}

TEST_F(MicrophoneChoiceViews, ThePickerFollowsDevicesAndTellsWhichAreInUse)
{
    const Devices::Device ampersand{QStringLiteral("rd"), QStringLiteral("R&D Mic")};
    m_devices.setDevices({builtIn, ampersand});
    QHash<QString, bool> inUse{{builtIn.uniqueId, true}, {ampersand.uniqueId, false}};
    MicrophonePickerView picker(m_settings, m_devices, [&] { return inUse; });
    EXPECT_EQ(itemTexts(picker), (QStringList{"-", "Built-in Audio (in use)", "R&&D Mic"}))
        << "a name is shown as it is, never as a shortcut mark";

    // A device plugged in rebuilds the menu.
    m_devices.setDevices({builtIn, ampersand, usb});
    m_devices.announceChange();
    EXPECT_EQ(picker.allDevices(), (QStringList{builtIn.uniqueId, ampersand.uniqueId, usb.uniqueId}));
    EXPECT_EQ(itemTexts(picker), (QStringList{"-", "Built-in Audio (in use)", "R&&D Mic", "USB Mic"}));

    // Gone since the list was taken: no item when the menu opens, and the
    // use marks are read afresh.
    m_devices.setDevices({builtIn, usb});
    inUse = {{usb.uniqueId, true}};
    Q_EMIT picker.aboutToShow();
    EXPECT_EQ(itemTexts(picker), (QStringList{"-", "Built-in Audio", "USB Mic (in use)"}));
    item(picker, "USB Mic (in use)")->trigger();
    EXPECT_EQ(m_settings.fixedMicrophoneId(), usb.uniqueId) << "a device in use can still be chosen";

    // All gone.
    m_devices.setDevices({});
    m_devices.announceChange();
    EXPECT_EQ(itemTexts(picker), (QStringList{"No microphones available", "-"}));
    EXPECT_TRUE(item(picker, "No microphones available")->isChecked());
}

// The page.

class AudioInputPage : public MicrophoneChoiceViews {
protected:
    AudioInputSettingsView& page()
    {
        if (!m_page) {
            m_page = std::make_unique<AudioInputSettingsView>(m_settings, m_devices);
            m_page->resize(480, 420);
            m_page->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_page.get()));
        }
        return *m_page;
    }
    QAbstractItemModel& rows() { return *page().priorityList()->model(); }
    QStringList rowTexts()
    {
        QStringList texts;
        for (int row = 0; row < rows().rowCount(); ++row) {
            const QModelIndex index = rows().index(row, 0);
            texts.append(index.data().toString()
                + (index.data(PriorityListModel::AvailableRole).toBool() ? QString() : QStringLiteral(" (off)"))
                + (index.data(PriorityListModel::ActiveRole).toBool() ? QStringLiteral(" *") : QString()));
        }
        return texts;
    }
    QToolButton* removeButton(int row)
    {
        return qobject_cast<QToolButton*>(page().priorityList()->indexWidget(rows().index(row, 0)));
    }
    QPoint rowCentre(int row) { return page().priorityList()->visualRect(rows().index(row, 0)).center(); }

    std::unique_ptr<AudioInputSettingsView> m_page;
};

// The fixed microphone is the user's choice: one that is gone is kept, also
// while devices come and go, and shows again once it is back; only a choice
// never made is filled in.
TEST_F(AudioInputPage, OnScreenItFillsAnEmptyListAndKeepsAFixedMicrophoneThatIsGone)
{
    m_devices.setDevices({usb, builtIn, headset});
    m_settings.setMicrophoneMode(MicrophoneMode::fixedMicrophone);
    m_settings.setFixedMicrophoneId(QStringLiteral("unplugged"));
    AudioInputSettingsView& view = page();

    EXPECT_EQ(m_settings.fixedMicrophoneId(), QStringLiteral("unplugged"));
    EXPECT_EQ(m_settings.prioritizedMicrophones(),
        (QList<PrioritizedMicrophone>{entry(usb, 0), entry(builtIn, 1), entry(headset, 2)}));
    EXPECT_EQ(view.fixedBox()->currentIndex(), -1);
    EXPECT_TRUE(view.fixedBox()->isVisibleTo(&view));
    EXPECT_FALSE(view.priorityList()->isVisibleTo(&view));

    // The fixed microphone unplugged while the page shows, and plugged in
    // again.
    m_settings.setFixedMicrophoneId(usb.uniqueId);
    m_devices.setDevices({builtIn, headset});
    m_devices.announceChange();
    EXPECT_EQ(m_settings.fixedMicrophoneId(), usb.uniqueId);
    EXPECT_EQ(view.fixedBox()->count(), 2);
    EXPECT_EQ(view.fixedBox()->currentIndex(), -1);
    m_devices.setDevices({usb, builtIn, headset});
    m_devices.announceChange();
    EXPECT_EQ(m_settings.fixedMicrophoneId(), usb.uniqueId);
    EXPECT_EQ(view.fixedBox()->currentText(), "USB Mic");

    // Nothing connected: unchanged.
    m_devices.setDevices({});
    m_devices.announceChange();
    EXPECT_EQ(m_settings.fixedMicrophoneId(), usb.uniqueId);
    EXPECT_EQ(view.fixedBox()->currentIndex(), -1);

    // No choice made yet: the first connected one.
    m_settings.setFixedMicrophoneId(QString());
    m_devices.setDevices({headset, builtIn});
    m_devices.announceChange();
    EXPECT_EQ(m_settings.fixedMicrophoneId(), headset.uniqueId);
}

TEST_F(AudioInputPage, TheModePickerStoresTheModeAndShowsItsSection)
{
    m_devices.setDevices({builtIn, headset});
    m_devices.setDefaultDevice(headset);
    AudioInputSettingsView& view = page();
    QComboBox* mode = view.modeBox();
    ASSERT_EQ(mode->count(), 3);
    EXPECT_EQ(mode->itemText(0), "System Default");
    EXPECT_EQ(mode->itemText(1), "Fixed Microphone");
    EXPECT_EQ(mode->itemText(2), "Priority List");
    EXPECT_EQ(view.defaultDeviceLine()->text(), "Headset");
    EXPECT_TRUE(view.defaultDeviceLine()->isVisibleTo(&view));

    m_usage.clear();
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_EQ(m_settings.microphoneMode(), MicrophoneMode::fixedMicrophone);
    EXPECT_FALSE(view.defaultDeviceLine()->isVisibleTo(&view));
    EXPECT_TRUE(view.fixedBox()->isVisibleTo(&view));
    EXPECT_EQ(view.fixedBox()->currentIndex(), -1) << "no fixed microphone stored yet";
    EXPECT_TRUE(m_settings.fixedMicrophoneId().isEmpty()) << "a change of mode is no refresh";
    const QList<UsageReport> reports = m_usage.reports();
    ASSERT_EQ(reports.size(), 1) << "the page sends no signal of its own";
    EXPECT_EQ(reports.first(), (UsageReport{"App_Settings_MicrophoneMode_changed", {{"mode", "Fixed Microphone"}}}));

    // The fixed picker stores the device's id.
    view.fixedBox()->setFocus();
    QTest::keyClick(view.fixedBox(), Qt::Key_Down);
    EXPECT_EQ(m_settings.fixedMicrophoneId(), builtIn.uniqueId);

    // No default device: no line.
    m_devices.setDefaultDevice(std::nullopt);
    m_settings.setMicrophoneMode(MicrophoneMode::systemDefault);
    EXPECT_EQ(mode->currentText(), "System Default");
    EXPECT_FALSE(view.defaultDeviceLine()->isVisibleTo(&view));
}

TEST_F(AudioInputPage, OnlyUnavailableRowsCanBeRemovedAndRemovalTakesThatRowOnly)
{
    m_devices.setDevices({builtIn, usb});
    m_devices.setTransportType(usb.uniqueId, Devices::TransportType::usb);
    m_devices.setTransportType(QStringLiteral("gone-bt"), Devices::TransportType::bluetooth);
    m_devices.setDefaultDevice(builtIn);
    // Two entries share the USB microphone's id (the list is left as stored
    // outside Priority List mode); only the first stands for it.
    m_settings.setPrioritizedMicrophones({entry(usb, 0), {QStringLiteral("gone-bt"), QStringLiteral("Headset"), 1},
        {usb.uniqueId, QStringLiteral("Old USB"), 2}, entry(builtIn, 3)});
    page();
    EXPECT_EQ(rowTexts(), (QStringList{"USB Mic", "Headset (off)", "Old USB (off)", "Built-in Audio *"}));
    // A change of mode shows the list without refreshing it.
    m_settings.setMicrophoneMode(MicrophoneMode::priorityList);
    EXPECT_EQ(rowTexts(), (QStringList{"USB Mic *", "Headset (off)", "Old USB (off)", "Built-in Audio"}));
    EXPECT_EQ(rows().index(1, 0).data(PriorityListModel::TransportRole).toInt(),
        int(Devices::TransportType::bluetooth))
        << "an unavailable entry's kind follows its stored id while the system knows it";

    for (int row = 0; row < 4; ++row) {
        const bool available = rows().index(row, 0).data(PriorityListModel::AvailableRole).toBool();
        QToolButton* button = removeButton(row);
        EXPECT_EQ(button != nullptr, !available) << row;
        if (button) {
            EXPECT_EQ(button->toolTip(), "Remove from list");
            EXPECT_TRUE(button->isVisible());
        }
        const std::unique_ptr<QMenu> menu = page().rowMenu(row);
        EXPECT_EQ(menu != nullptr, !available) << row;
        if (menu) {
            EXPECT_EQ(itemTexts(*menu), QStringList{"Remove"});
        }
    }

    // The third row's button removes that row, not the available entry with
    // the same id; the rest are renumbered in their order.
    QTest::mouseClick(removeButton(2), Qt::LeftButton);
    EXPECT_EQ(m_settings.prioritizedMicrophones(),
        (QList<PrioritizedMicrophone>{
            entry(usb, 0), {QStringLiteral("gone-bt"), QStringLiteral("Headset"), 1}, entry(builtIn, 2)}));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return removeButton(1) && removeButton(1)->isVisible(); }));

    // The context menu's "Remove" on the other.
    page().rowMenu(1)->actions().first()->trigger();
    EXPECT_EQ(m_settings.prioritizedMicrophones(), (QList<PrioritizedMicrophone>{entry(usb, 0), entry(builtIn, 1)}));
    EXPECT_EQ(removeButton(0), nullptr);
    EXPECT_EQ(removeButton(1), nullptr);
}

TEST_F(AudioInputPage, DevicesThatComeAndGoKeepTheListInStep)
{
    m_devices.setDevices({builtIn, usb});
    m_settings.setMicrophoneMode(MicrophoneMode::priorityList);
    m_settings.setPrioritizedMicrophones({entry(usb, 4), {QStringLiteral("old-desk"), QStringLiteral("Desk Mic"), 9}});
    page();
    EXPECT_EQ(storedIds(m_settings), (QStringList{usb.uniqueId, "old-desk", builtIn.uniqueId}))
        << "a device the list does not know is appended";
    EXPECT_EQ(m_settings.prioritizedMicrophones().last().priority, 10);
    EXPECT_EQ(rowTexts(), (QStringList{"USB Mic *", "Desk Mic (off)", "Built-in Audio"}));

    // The desk microphone comes back under a new id, the USB one goes.
    m_devices.setDevices({builtIn, desk});
    m_devices.announceChange();
    EXPECT_EQ(storedIds(m_settings), (QStringList{usb.uniqueId, desk.uniqueId, builtIn.uniqueId}));
    EXPECT_EQ(rowTexts(), (QStringList{"USB Mic (off)", "Desk Mic *", "Built-in Audio"}));
    EXPECT_EQ(page().getCurrentMicrophoneId(), desk.uniqueId);

    // "Reset priority list" keeps exactly what is connected.
    auto* reset = page().findChild<QPushButton*>();
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), "Reset priority list");
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(m_settings.prioritizedMicrophones(), (QList<PrioritizedMicrophone>{entry(builtIn, 0), entry(desk, 1)}));
}

TEST_F(AudioInputPage, DraggingARowOverAnotherStoresTheNewOrderOnce)
{
    m_devices.setDevices({builtIn, headset, usb, desk});
    m_settings.setMicrophoneMode(MicrophoneMode::priorityList);
    m_settings.setPrioritizedMicrophones({entry(builtIn, 0), entry(headset, 1), entry(usb, 2), entry(desk, 3)});
    page();
    QWidget* viewport = page().priorityList()->viewport();
    int stores = 0;
    QObject::connect(&m_settings, &SettingsSections::General::prioritizedMicrophonesDataChanged, [&] { ++stores; });

    // The third row carried over the second to the first and dropped there.
    const QPoint from = rowCentre(2);
    QTest::mousePress(viewport, Qt::LeftButton, {}, from);
    QTest::mouseMove(viewport, from + QPoint(0, -3));
    EXPECT_EQ(page().priorityList()->draggedRow(), -1) << "not yet a drag";
    QTest::mouseMove(viewport, rowCentre(1));
    EXPECT_EQ(page().priorityList()->draggedRow(), 2);
    QTest::mouseMove(viewport, rowCentre(0));
    EXPECT_EQ(stores, 0) << "nothing is stored while the row is carried";
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(0));
    EXPECT_EQ(page().priorityList()->draggedRow(), -1);

    EXPECT_EQ(storedIds(m_settings), (QStringList{usb.uniqueId, builtIn.uniqueId, headset.uniqueId, desk.uniqueId}));
    EXPECT_EQ(stores, 1);
    EXPECT_EQ(m_settings.prioritizedMicrophones().at(0), entry(usb, 0));

    // Called off with Escape, and dropped on its own row: nothing moves.
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(3));
    QTest::mouseMove(viewport, rowCentre(1));
    QTest::keyClick(page().priorityList(), Qt::Key_Escape);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(1));
    QTest::mousePress(viewport, Qt::LeftButton, {}, rowCentre(1));
    QTest::mouseMove(viewport, rowCentre(2));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, rowCentre(1) + QPoint(0, 5));
    EXPECT_EQ(stores, 1);
}

TEST_F(AudioInputPage, PriorityListModePicture)
{
    m_devices.setDevices({builtIn, usb, desk});
    m_devices.setDefaultDevice(builtIn);
    m_devices.setTransportType(builtIn.uniqueId, Devices::TransportType::builtIn);
    m_devices.setTransportType(usb.uniqueId, Devices::TransportType::usb);
    m_settings.setMicrophoneMode(MicrophoneMode::priorityList);
    m_settings.setPrioritizedMicrophones({entry(usb, 0), {QStringLiteral("gone"), QStringLiteral("Headset"), 1},
        entry(builtIn, 2), entry(desk, 3)});
    AudioInputSettingsView& view = page();
    EXPECT_EQ(rowTexts(), (QStringList{"USB Mic *", "Headset (off)", "Built-in Audio", "Desk Mic"}));
    // Every row shows whole: the list is as tall as its rows.
    const QRect last = view.priorityList()->visualRect(rows().index(3, 0));
    EXPECT_LE(last.bottom(), view.priorityList()->viewport()->height());

    QDir().mkpath(SCREENS_DIR);
    EXPECT_TRUE(view.grab().save(QStringLiteral(SCREENS_DIR "/microphone-priority-list.png")));
}

TEST(MicrophoneDeviceTypes, TransportsMapToTheirSymbols)
{
    using T = Devices::TransportType;
    const struct {
        T transport;
        const char* symbol;
    } cases[] = {{T::builtIn, "laptopcomputer"}, {T::usb, "cable.connector"}, {T::bluetooth, "headphones"},
        {T::airPlay, "airplay.audio"}, {T::virtualDevice, "macwindow"}, {T::continuityCaptureWireless, "iphone"},
        {T::unknown, "mic.fill"}, {T::pci, "mic.fill"}, {T::hdmi, "mic.fill"}, {T::thunderbolt, "mic.fill"}};
    for (const auto& c : cases)
        EXPECT_EQ(MicrophoneDeviceType::fromTransport(c.transport).symbolName(), c.symbol) << int(c.transport);
}

} // namespace
