#include "Features/Dictation/Services/DesktopDelivery.h"

#include "TestSupport/FakeDesktop.h"
#include "TestSupport/WaitUntil.h"

#include "Core/ManualClock.h"

#include <gtest/gtest.h>

namespace {

using TestSupport::FakeClipboard;
using TestSupport::FakeKeyMonitor;
using TestSupport::FakeKeyPresser;

// Two dictations, one after the other, and where each was pasted.
struct Consecutive {
    const char* name;
    QString first;
    std::optional<quint32> firstWindow;
    QString second;
    std::optional<quint32> secondWindow;
    // The first left on the clipboard for the user instead.
    bool firstCopied = false;
    bool spaced = false;
};

void PrintTo(const Consecutive& consecutive, std::ostream* out)
{
    *out << consecutive.name;
}

class ConsecutiveDictations : public ::testing::TestWithParam<Consecutive> {
protected:
    void SetUp() override
    {
        auto presser = std::make_unique<FakeKeyPresser>(*clipboard);
        keys = presser.get();
        KeyPresser::replaceShared(std::move(presser));
    }
    void TearDown() override
    {
        delivery.reset();
        KeyPresser::replaceShared(nullptr);
    }

    // The keys typed, with the text each paste took.
    QStringList typed() const
    {
        QStringList keysDown;
        for (const QString& key : keys->typed()) {
            if (key.startsWith("down Space"))
                keysDown.append("Space");
            else if (key.startsWith("down Ctrl+V with "))
                keysDown.append(key.mid(int(qstrlen("down Ctrl+V with "))));
        }
        return keysDown;
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    Core::ManualClock clock{true};
    FakeKeyMonitor monitor;
    FakeKeyPresser* keys = nullptr;
    std::optional<quint32> focused;
    std::unique_ptr<Dictation::DesktopDelivery> delivery = std::make_unique<Dictation::DesktopDelivery>(
        Dictation::DesktopDelivery::Parts{{clipboard, &clock, &monitor, [] { return true; }}, [] { return false; },
            {}, [this] { return focused; }});
};

TEST_P(ConsecutiveDictations, FollowEachOtherAfterASpaceInTheSameWindow)
{
    const Consecutive& c = GetParam();
    focused = c.firstWindow;
    delivery->deliver(c.first, c.firstCopied);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return clipboard->text() == c.first || typed().contains(c.first); }));
    focused = c.secondWindow;
    delivery->deliver(c.second, false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return typed().contains(c.second); }));

    QStringList expected;
    if (!c.firstCopied)
        expected.append(c.first);
    if (c.spaced)
        expected.append("Space");
    expected.append(c.second);
    EXPECT_EQ(typed(), expected);
}

INSTANTIATE_TEST_SUITE_P(Dictation, ConsecutiveDictations,
    ::testing::Values(Consecutive{"same window", "Hello from the editor window", 7, "Hello from the second", 7,
                          false, true},
        Consecutive{"another window", "Hello from the editor window", 7, "Hello from the second", 8, false, false},
        Consecutive{"closing punctuation", "Hello from the editor", 7, ", and more", 7, false, false},
        Consecutive{"focus unknown", "Hello from the editor", std::nullopt, "Hello again", std::nullopt, false, false},
        Consecutive{"the first left on the clipboard", "Hello from the editor", 7, "Hello again", 7, true, false}),
    [](const ::testing::TestParamInfo<Consecutive>& info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
