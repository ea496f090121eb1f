#include "Quillon/Status.h"

#include <gtest/gtest.h>

#include <ostream>

using Quillon::Status;

namespace {

struct StatusCase {
    const char* name;
    Status status;
    bool isFinal;
    bool isFailure;
    bool isInitial;
    const char* description;
};

void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusFlags : public ::testing::TestWithParam<StatusCase> { };

TEST_P(StatusFlags, MatchTheKind)
{
    const StatusCase& c = GetParam();
    EXPECT_EQ(c.status.isFinal(), c.isFinal);
    EXPECT_EQ(c.status.isFailure(), c.isFailure);
    EXPECT_EQ(c.status.isInitial(), c.isInitial);
    EXPECT_EQ(c.status.description(), QString::fromUtf8(c.description));
    EXPECT_EQ(c.status.customDescription(), c.status.description());
}

INSTANTIATE_TEST_SUITE_P(SixKinds, StatusFlags,
    ::testing::Values(StatusCase{"unknown", Status::unknown(), false, false, true, "Unknown"},
        StatusCase{"active", Status::active(), false, false, true, "Active"},
        StatusCase{"paused", Status::paused(), false, false, false, "Paused"},
        StatusCase{"done", Status::done(), true, false, false, "Done"},
        StatusCase{"cancelled", Status::cancelled(), true, false, false, "Cancelled"},
        StatusCase{"failed", Status::failed(), true, true, false, "Failed"},
        StatusCase{
            "failed with a reason", Status::failed(QStringLiteral("Network lost")), true, true, false, "Network lost"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name)
            if (ch == ' ')
                ch = '_';
        return name;
    });

TEST(Status, DefaultIsUnknown)
{
    EXPECT_TRUE(Status().is(Status::unknown()));
    EXPECT_EQ(Status().description(), QStringLiteral("Unknown"));
}

TEST(Status, IsComparesKindsNotDescriptions)
{
    EXPECT_TRUE(Status::done().is(Status::done(QStringLiteral("Installed"))));
    EXPECT_FALSE(Status::done().is(Status::cancelled()));
    EXPECT_NE(Status::done(), Status::done(QStringLiteral("Installed")));
}

TEST(Status, AnEmptyDescriptionIsKeptRatherThanDefaulted)
{
    EXPECT_EQ(Status::active(QString()).description(), QString());
    EXPECT_EQ(Status::active(std::nullopt).description(), QStringLiteral("Active"));
}

} // namespace
