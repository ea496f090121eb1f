#include "Utilities/Fatals/Fatals.h"
#include "TestSupport/WaitUntil.h"
#include "Utilities/Fatals/ModalAlert.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace {

// Stands in for the message box: reports on standard error what it was
// asked to show, where, and when it was dismissed.
class ReportingPresenter : public ModalAlertPresenter {
public:
    void runModal(const ModalAlert& alert) override
    {
        const bool onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        std::fprintf(stderr, "alert shown [%s] critical=%d button=%s main=%d\n", qUtf8Printable(alert.message),
            alert.style == ModalAlert::Style::Critical, qUtf8Printable(alert.button), onMain);
        std::fprintf(stderr, "alert dismissed\n");
        std::fflush(stderr);
    }
};

class FatalsDeathTest : public ::testing::Test {
protected:
    void TearDown() override { ModalAlertPresenter::setShared(nullptr); }
};

TEST_F(FatalsDeathTest, WithoutADisplayTheReasonEndsUpOnStandardError)
{
    EXPECT_DEATH(die("No support folder"), "No support folder.*Fatal error: No support folder");
}

TEST_F(FatalsDeathTest, TheProcessEndsOnlyAfterTheCriticalAlertWasDismissed)
{
    EXPECT_DEATH(
        {
            ModalAlertPresenter::setShared(std::make_shared<ReportingPresenter>());
            die("Unable to open the store");
        },
        "alert shown \\[Unable to open the store\\] critical=1 button=Ok main=1\nalert dismissed\n"
        ".*Fatal error: Unable to open the store");
}

TEST_F(FatalsDeathTest, AReasonOfSeveralLinesIsShownWhole)
{
    EXPECT_DEATH(
        {
            ModalAlertPresenter::setShared(std::make_shared<ReportingPresenter>());
            die("first line\nsecond line");
        },
        "alert shown \\[first line\nsecond line\\]");
}

TEST_F(FatalsDeathTest, FromAWorkerThreadTheAlertRunsOnTheMainThread)
{
    EXPECT_DEATH(
        {
            ModalAlertPresenter::setShared(std::make_shared<ReportingPresenter>());
            std::thread worker([] { die("Worker gave up"); });
            worker.detach();
            // The main thread only keeps its events turning; the worker's
            // alert arrives through them and the worker then ends the process.
            TestSupport::waitUntil([] { return false; }, std::chrono::seconds(30));
        },
        "alert shown \\[Worker gave up\\] critical=1 button=Ok main=1\nalert dismissed\n"
        ".*Fatal error: Worker gave up");
}

TEST_F(FatalsDeathTest, WithoutADisplayAWorkerNeverWaitsForTheMainThread)
{
    EXPECT_DEATH(
        {
            // The main thread is blocked on the worker, as a caller of a
            // failing store might be; the headless path must still end.
            std::thread worker([] { die("Store cannot be opened"); });
            worker.join();
        },
        "Fatal error: Store cannot be opened");
}

TEST(ModalAlertPresenterTest, NullRestoresTheHeadlessPresenter)
{
    auto reporting = std::make_shared<ReportingPresenter>();
    ModalAlertPresenter::setShared(reporting);
    EXPECT_EQ(ModalAlertPresenter::shared(), reporting);
    ModalAlertPresenter::setShared(nullptr);
    EXPECT_NE(ModalAlertPresenter::shared(), reporting);
    EXPECT_NE(ModalAlertPresenter::shared(), nullptr);
}

} // namespace
