/*
 * Takes the real settings widget through a complete cleanup, from the click to the alert with the
 * result. A cleaner with fixed counts stands behind it, and alerts are found by title and answered
 * by the text of a button. Each alert appears only after asynchronous work, so the test waits for
 * one before it presses anything.
 */
#include "Features/Cleanup/Models/CleanupPage.h"
#include "Models/Settings/Cleanup/Settings.h"
#include "Features/Cleanup/Views/SettingsView.h"
#include "Utilities/Persistence/SettingsStore.h"

#include "TestSupport/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace {

using Cleanup::Models::CleanupInfo;
using Cleanup::Models::CleanupResult;

class FixedCleaner final : public Cleanup::Models::Cleaner {
public:
    QFuture<CleanupInfo> getCleanupInfo() override
    {
        // The answer comes from the thread pool, so the view has to handle a result that arrives
        // later, not during the click.
        return QtConcurrent::run([] { return CleanupInfo{2, 1, 3'400'000}; });
    }
    QFuture<CleanupResult> performCleanup(bool) override
    {
        ++runs;
        return QtConcurrent::run([] { return CleanupResult{2, 0}; });
    }
    int runs = 0;
};

class CleanupView : public ::testing::Test {
protected:
    std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    Cleanup::Models::Settings settings{*store};
    FixedCleaner cleaner;

    // Alerts are windows of their own, so they are searched among the top-level widgets, not among
    // the view's children. If none with this title becomes visible in time, the result is null and
    // the caller must check it.
    static QMessageBox* alert(const QString& title)
    {
        QMessageBox* found = nullptr;
        TestSupport::waitUntil([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible() && box->windowTitle() == title)
                    found = box;
            }
            return found != nullptr;
        });
        return found;
    }
    // The text has to match exactly. Without a match nothing is clicked, which then shows up as a
    // missing next alert.
    static void press(QMessageBox* box, const QString& text)
    {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text)
                button->click();
        }
    }
};

TEST_F(CleanupView, ThePageShowsTheStoredChoicesAndRunsAConfirmedCleanup)
{
    store->setString(QStringLiteral("cleanup.policy"), QStringLiteral("complete_history"));
    store->setDouble(QStringLiteral("cleanup.retention.days"), 45);
    settings.setLastRunTimestamp(double(QDateTime::currentSecsSinceEpoch() - 7200));
    Cleanup::Views::SettingsView view(settings, cleaner);
    view.resize(640, 320);
    view.show();
    TestSupport::processPendingEvents();

    QList<QRadioButton*> radios = view.findChildren<QRadioButton*>();
    ASSERT_EQ(radios.size(), 2);
    // The second button is the one for whole transcriptions, matching the policy stored above.
    EXPECT_FALSE(radios.at(0)->isChecked());
    EXPECT_TRUE(radios.at(1)->isChecked());
    auto* period = view.findChild<QComboBox*>();
    ASSERT_NE(period, nullptr);
    EXPECT_EQ(period->count(), 8);
    // 45 days is none of the offered choices, so the box must show the stored value itself instead
    // of the nearest choice.
    EXPECT_EQ(period->currentText(), QStringLiteral("45.0 days"));
    // The picture goes to a folder fixed at compile time; no check depends on it.
    view.grab().save(QStringLiteral(SCREENS_DIR "/cleanup-page.png"));

    auto* cleanupNow = view.findChild<QPushButton*>(QStringLiteral("CleanupNowButton"));
    ASSERT_NE(cleanupNow, nullptr);
    cleanupNow->click();
    QMessageBox* confirmation = alert(QStringLiteral("Data Cleanup"));
    ASSERT_NE(confirmation, nullptr);
    EXPECT_TRUE(confirmation->informativeText().startsWith(
        QStringLiteral("This will permanently delete 1 transcriptions (3.4 MB)")));
    // The button's text is built from the policy and the analysis: whole transcriptions use the
    // job count, 1, not the file count, 2.
    press(confirmation, QStringLiteral("Delete 1 transcriptions"));
    QMessageBox* result = alert(QStringLiteral("Cleanup Complete"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->informativeText(), QStringLiteral("Successfully deleted."));
    // One confirmation must lead to exactly one run.
    EXPECT_EQ(cleaner.runs, 1);
    press(result, QStringLiteral("OK"));
    // The stored period outside the choices was never rewritten.
    EXPECT_EQ(settings.cleanupRetentionDays(), 45);
}

} // namespace
