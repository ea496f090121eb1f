#include "Features/AlwaysOnTop/Services/Service.h"
#include "Features/AlwaysOnTop/Views/WidgetWindowLevels.h"
#include "Models/Settings/Settings.h"

#include "TestSupport/LogCapture.h"
#include "TestSupport/WaitUntil.h"

#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

bool onTop(const QWidget& window)
{
    return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

TEST(AlwaysOnTop, EveryWindowFollowsTheSettingInPlace)
{
    auto store = SettingsStore::inMemory();
    Settings settings(SettingsSection::general, *store);
    settings.general()->setAlwaysOnTop(true);
    QWidget main;
    main.setGeometry(100, 120, 400, 300);
    main.show();
    QWidget hidden;
    QMenu popup;
    // A floating panel stays above the others whatever the setting says.
    QWidget panel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    AlwaysOnTop::WidgetWindowLevels::keepOwnLevel(&panel);
    panel.show();
    TestSupport::LogCapture log("orvanta.AlwaysOnTop");

    AlwaysOnTop::Service::shared().setup(settings, std::make_shared<AlwaysOnTop::WidgetWindowLevels>());
    EXPECT_TRUE(onTop(main));
    EXPECT_TRUE(onTop(hidden));
    EXPECT_FALSE(onTop(popup)) << "popups keep their own level";
    EXPECT_TRUE(main.isVisible()) << "shown again";
    EXPECT_EQ(main.geometry().topLeft(), QPoint(100, 120)) << "where it was";

    settings.general()->setAlwaysOnTop(false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !onTop(main); }));
    EXPECT_FALSE(onTop(hidden));
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(onTop(panel)) << "a window keeping its own level is left alone";

    // A window made and shown later takes the setting.
    settings.general()->setAlwaysOnTop(true);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return onTop(main); }));
    QWidget later;
    later.show();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return onTop(later) && later.isVisible(); }));

    EXPECT_TRUE(log.messages().contains("'AlwaysOnTop': 0"));
    EXPECT_TRUE(log.messages().contains("Updated window settings: alwaysOnTop=1"));
    AlwaysOnTop::Service::shared().stop();
}

} // namespace
