/*
 * Checks the order in which Alert and BusyProcess send their change signals, since a listener can
 * read the object in the middle of an update.
 */
#include "Models/ShownJob/Alert.h"
#include "Models/BusyProcess/BusyProcess.h"

#include <gtest/gtest.h>

namespace {

TEST(Alert, ShowingAgainReplacesTheTextsWithoutHidingFirst)
{
    Model::Alert alert;
    // All three handlers write to one list, which keeps the order between different signals.
    QStringList order;
    QObject::connect(&alert, &Model::Alert::titleChanged, [&] { order << QStringLiteral("title"); });
    QObject::connect(&alert, &Model::Alert::messageChanged, [&] { order << QStringLiteral("message"); });
    QObject::connect(&alert, &Model::Alert::isVisibleChanged,
        [&](bool v) { order << (v ? QStringLiteral("shown") : QStringLiteral("hidden")); });

    alert.show(QStringLiteral("Error"), QStringLiteral("File not found"));
    alert.show(QStringLiteral("Unable to open"), QStringLiteral("Document is corrupted"));

    // The second show() finds the alert already visible, so it adds two entries and no third: 3 +
    // 2 = 5.
    EXPECT_EQ(order, (QStringList{"title", "message", "shown", "title", "message"}));
    EXPECT_TRUE(alert.isVisible());
    EXPECT_EQ(alert.message(), QStringLiteral("Document is corrupted"));
}

TEST(BusyProcess, DoneClearsTheFlagBeforeTheMessage)
{
    Model::BusyProcess busy;
    busy.show(QStringLiteral("Loading..."));
    EXPECT_TRUE(busy.isBusy());
    QString messageWhenIdle;
    // The lambda runs inside done(), so it reads the message as it stands when the flag drops.
    QObject::connect(&busy, &Model::BusyProcess::isBusyChanged, [&](bool b) {
        if (!b)
            messageWhenIdle = busy.message();
    });
    busy.done();
    EXPECT_FALSE(busy.isBusy());
    EXPECT_EQ(messageWhenIdle, QStringLiteral("Loading...")) << "watchers of the flag still read the message";
    EXPECT_TRUE(busy.message().isEmpty());
}

} // namespace
