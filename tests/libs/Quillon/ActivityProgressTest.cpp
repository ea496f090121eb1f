/*
 * Checks how an Activity's status, description and progress change together, how its percentage is
 * cut, and when its signals fire. progressTo accepts a fraction, a status, a stage, or one of the
 * first two together with a stage. A substage entered with the bar at B and a share S puts a later
 * fraction f at B + S × f, until a plain stage makes fractions count for the whole bar again.
 * Results are compared without tolerance, so the tables also catch binary rounding.
 */
#include "Quillon/Activity.h"

#include <QVariant>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>

using Quillon::Activity;
using Quillon::Stage;
using Quillon::Status;

namespace {

TEST(ActivityProgress, StartsUnknownAtZero)
{
    Activity activity;
    EXPECT_TRUE(activity.status().is(Status::unknown()));
    EXPECT_EQ(activity.description(), QStringLiteral("Unknown"));
    EXPECT_EQ(activity.progress(), 0.0);
    EXPECT_EQ(activity.asPercentage(), 0);
}

TEST(ActivityProgress, StartsAtTheGivenStatusWithItsDescription)
{
    Activity activity(Status::active(QStringLiteral("Downloading")));
    // Holds although the two descriptions differ, so is() looks at the kind of status alone.
    EXPECT_TRUE(activity.status().is(Status::active()));
    EXPECT_EQ(activity.description(), QStringLiteral("Downloading"));
    EXPECT_EQ(activity.progress(), 0.0);
}

// ---- statuses and what they do to the bar ----

struct StatusEffectCase {
    const char* name;
    Status status;
    double expectedProgress; // starting from 0.4
    const char* expectedDescription;
};

// GoogleTest finds this through the argument's namespace and prints the row's name in place of its
// raw bytes, so it has to stay in the same namespace as the struct.
void PrintTo(const StatusEffectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActivityStatusEffect : public ::testing::TestWithParam<StatusEffectCase> { };

TEST_P(ActivityStatusEffect, SetsStatusDescriptionAndBar)
{
    const StatusEffectCase& c = GetParam();
    Activity activity;
    // A start of 0.4 tells the three effects apart: filling gives 1, emptying gives 0 and keeping
    // leaves 0.4.
    activity.setProgress(0.4);
    activity.progressTo(c.status);
    EXPECT_EQ(activity.status(), c.status);
    EXPECT_EQ(activity.description(), QString::fromUtf8(c.expectedDescription));
    EXPECT_EQ(activity.progress(), c.expectedProgress);
}

// Failed and cancelled fill the bar just as done does, so a full bar alone does not mean success.
// A text given to the status replaces its default description.
INSTANTIATE_TEST_SUITE_P(Statuses, ActivityStatusEffect,
    ::testing::Values(StatusEffectCase{"done fills", Status::done(), 1.0, "Done"},
        StatusEffectCase{
            "failed fills with its reason", Status::failed(QStringLiteral("Network lost")), 1.0, "Network lost"},
        StatusEffectCase{"cancelled fills", Status::cancelled(), 1.0, "Cancelled"},
        StatusEffectCase{"paused keeps", Status::paused(), 0.4, "Paused"},
        StatusEffectCase{"active empties", Status::active(), 0.0, "Active"},
        StatusEffectCase{"unknown empties", Status::unknown(QStringLiteral("Waiting")), 0.0, "Waiting"}));

// ---- progress arithmetic ----

struct ArithmeticCase {
    const char* name;
    // Applied to a new Activity, so each row starts from an empty bar and the description
    // "Unknown".
    std::function<void(Activity&)> steps;
    double expectedProgress; // compared exactly: the arithmetic is decimal
    const char* expectedDescription;
};

void PrintTo(const ArithmeticCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActivityArithmetic : public ::testing::TestWithParam<ArithmeticCase> { };

TEST_P(ActivityArithmetic, GivesTheExactFraction)
{
    const ArithmeticCase& c = GetParam();
    Activity activity;
    c.steps(activity);
    EXPECT_EQ(activity.progress(), c.expectedProgress);
    EXPECT_EQ(activity.description(), QString::fromUtf8(c.expectedDescription));
}

INSTANTIATE_TEST_SUITE_P(Steps, ActivityArithmetic,
    ::testing::Values(ArithmeticCase{"flat to then by",
                          [](Activity& a) {
                              a.progressTo(0.5);
                              a.progressBy(0.25);
                          },
                          0.75, "Unknown"},
        ArithmeticCase{"increments add in decimal",
            [](Activity& a) {
                // Adding these two as doubles gives 0.30000000000000004, which would fail the
                // exact comparison with 0.3.
                a.progressTo(0.1);
                a.progressBy(0.2);
            },
            0.3, "Unknown"},
        ArithmeticCase{"entering a substage with a fraction",
            [](Activity& a) {
                a.progressTo(0.5);
                // The substage begins at 0.5 and owns a quarter of the bar, so half of it lands at
                // 0.5 + 0.25 × 0.5 = 0.625.
                a.progressTo(0.5, Stage::substage(QStringLiteral("Unpacking"), 0.25));
            },
            0.625, "Unpacking"},
        ArithmeticCase{"increments inside a substage are scaled",
            [](Activity& a) {
                a.progressTo(0.5);
                a.progressTo(0.5, Stage::substage(QStringLiteral("Unpacking"), 0.25));
                // Half of the substage is 0.25 × 0.5 = 0.125 of the bar, which takes it from 0.625
                // to 0.75.
                a.progressBy(0.5);
            },
            0.75, "Unpacking"},
        ArithmeticCase{"a plain stage makes fractions whole bar again",
            [](Activity& a) {
                a.progressTo(0.5);
                a.progressTo(0.5, Stage::substage(QStringLiteral("Unpacking"), 0.25));
                // A plain stage drops the substage's start and share. Without that, the 0.9 below
                // would be scaled into a quarter of the bar.
                a.progressTo(Stage::stage(QStringLiteral("Finishing")));
                a.progressTo(0.9);
            },
            0.9, "Finishing"},
        ArithmeticCase{"entering a stage leaves the bar",
            [](Activity& a) {
                a.progressTo(0.4);
                a.progressTo(Stage::substage(QStringLiteral("Checking"), 0.5));
            },
            0.4, "Checking"},
        ArithmeticCase{"substage fractions start where the bar stood",
            [](Activity& a) {
                a.progressTo(0.2);
                a.progressTo(Stage::substage(QStringLiteral("Fetching"), 0.3));
                // Lands at 0.2 + 0.3 × 0.1 = 0.23. The next step is still measured from the 0.2
                // where the substage began, which gives 0.5. Measured from 0.23 it would be 0.53.
                a.progressTo(0.1);
                a.progressTo(1.0);
            },
            0.5, "Fetching"},
        ArithmeticCase{"ten tenths of a substage fill exactly its share",
            [](Activity& a) {
                a.progressTo(0.2);
                a.progressTo(Stage::substage(QStringLiteral("Fetching"), 0.3));
                // Each step adds 0.03 to the bar, ten of them 0.3. Repeated addition of doubles
                // could miss the exact end at 0.5.
                for (int i = 0; i < 10; ++i)
                    a.progressBy(0.1);
            },
            0.5, "Fetching"},
        ArithmeticCase{"a status with a substage empties then names it",
            [](Activity& a) {
                a.progressTo(0.7);
                // The status is applied first and empties the bar, so the substage starts at 0 and
                // half of its share is 0.45. Entered before the bar is emptied, it would start at
                // 0.7. The substage's name also replaces the status's description.
                a.progressTo(Status::active(), Stage::substage(QStringLiteral("Installing..."), 0.9));
                a.progressTo(0.5);
            },
            0.45, "Installing..."}),
    [](const auto& info) {
        // These names become test names, where spaces are not allowed. The status table passes no
        // such function, so its cases are numbered instead.
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

// ---- percentage ----

struct PercentageCase {
    double progress;
    qint32 expected;
};

void PrintTo(const PercentageCase& c, std::ostream* os)
{
    *os << c.progress << " -> " << c.expected;
}

class ActivityPercentage : public ::testing::TestWithParam<PercentageCase> { };

TEST_P(ActivityPercentage, TruncatesTowardZero)
{
    Activity activity;
    // setProgress stores the value as given, with no limit to 0…1, which is how the negative and
    // huge rows reach the percentage.
    activity.setProgress(GetParam().progress);
    EXPECT_EQ(activity.asPercentage(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, ActivityPercentage,
    ::testing::Values(PercentageCase{0.0, 0}, PercentageCase{0.999, 99}, PercentageCase{0.29, 29},
        PercentageCase{0.57, 57}, PercentageCase{1.0, 100}, PercentageCase{-0.015, -1},
        // Outside the model's 0…1: no crash, a clamped or zero value.
        PercentageCase{1e12, std::numeric_limits<qint32>::max()},
        PercentageCase{std::numeric_limits<double>::quiet_NaN(), 0}));

// ---- change notifications ----

TEST(ActivityNotifications, OnlyActualChangesAreAnnounced)
{
    Activity activity;
    int statusChanges = 0;
    int descriptionChanges = 0;
    int progressChanges = 0;
    // Connected without a context object, the lambdas run directly inside the emitting call, so
    // the counters are up to date as soon as it returns.
    QObject::connect(&activity, &Activity::statusChanged, [&] { ++statusChanges; });
    QObject::connect(&activity, &Activity::descriptionChanged, [&] { ++descriptionChanges; });
    QObject::connect(&activity, &Activity::progressChanged, [&] { ++progressChanges; });

    // These three calls set what a new Activity already holds, so nothing may be announced.
    activity.setDescription(QStringLiteral("Unknown"));
    activity.setProgress(0.0);
    activity.progressTo(Status::unknown());
    EXPECT_EQ(statusChanges, 0);
    EXPECT_EQ(descriptionChanges, 0);
    EXPECT_EQ(progressChanges, 0);

    // One call changes all three values, and each must be announced once.
    activity.progressTo(Status::done());
    EXPECT_EQ(statusChanges, 1);
    EXPECT_EQ(descriptionChanges, 1);
    EXPECT_EQ(progressChanges, 1);

    // The bar is already full, so reaching 1.0 again is no change.
    activity.progressTo(1.0);
    EXPECT_EQ(progressChanges, 1);
}

TEST(ActivityNotifications, PropertiesAreReadableByName)
{
    Activity activity;
    activity.progressTo(Status::paused(QStringLiteral("Waiting for Wi-Fi")));
    activity.setProgress(0.42);
    // A misspelled or undeclared property gives an invalid QVariant that converts to an empty
    // string or zero, so the expected values are chosen to be neither.
    EXPECT_EQ(activity.property("description").toString(), QStringLiteral("Waiting for Wi-Fi"));
    EXPECT_EQ(activity.property("progress").toDouble(), 0.42);
    EXPECT_EQ(activity.property("asPercentage").toInt(), 42);
    EXPECT_TRUE(activity.property("status").value<Status>().is(Status::paused()));
}

} // namespace
