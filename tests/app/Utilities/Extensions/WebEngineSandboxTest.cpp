// What the web engine is told before its start, for root and for any other
// user, read back from the environment its helper processes inherit.

#include "Utilities/Extensions/WebEngineSandbox.h"

#include "TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr const char* kVariable = "QTWEBENGINE_DISABLE_SANDBOX";

struct SandboxCase {
    const char* name;
    uid_t uid;
    // The variable as the user left it before the start; none: unset.
    std::optional<QByteArray> before;
    // Expected.
    std::optional<QByteArray> after;
    bool logged;
};

class WebEngineSandboxTest : public ::testing::TestWithParam<SandboxCase> {
protected:
    void SetUp() override { m_saved = variable(); }
    void TearDown() override { set(m_saved); }

    static std::optional<QByteArray> variable()
    {
        return qEnvironmentVariableIsSet(kVariable) ? std::optional(qgetenv(kVariable)) : std::nullopt;
    }
    static void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(kVariable, *value);
        else
            qunsetenv(kVariable);
    }

private:
    std::optional<QByteArray> m_saved;
};

TEST_P(WebEngineSandboxTest, OnlyRootRunsTheWebViewsWithoutTheSandboxAndIsToldWhy)
{
    const SandboxCase& c = GetParam();
    set(c.before);
    TestSupport::LogCapture log("orvanta.WebEngine");
    WebEngineSandbox::prepare(c.uid);
    EXPECT_EQ(variable(), c.after);
    if (c.logged) {
        ASSERT_EQ(log.messages().size(), 1) << log.messages().join('\n').toStdString();
        EXPECT_TRUE(log.messages().first().contains(QStringLiteral("root"))) << log.messages().first().toStdString();
    } else {
        EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Users, WebEngineSandboxTest,
    ::testing::Values(SandboxCase{"root", 0, std::nullopt, QByteArray("1"), true},
        SandboxCase{"user", 1000, std::nullopt, std::nullopt, false},
        // What the user set is left as it is, for any user.
        SandboxCase{"rootWhoTurnedItOff", 0, QByteArray("1"), QByteArray("1"), false},
        SandboxCase{"userWhoTurnedItOff", 1000, QByteArray("yes"), QByteArray("yes"), false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
