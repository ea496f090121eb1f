#include "OrvantaApp/QuitSequence.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(QuitSequence, StepsRunOnceInOrderPastAFailure)
{
    QuitSequence quit;
    QStringList ran;
    quit.add("first", [&] { ran << "first"; });
    quit.add("failing", [&] {
        ran << "failing";
        throw std::runtime_error("disk gone");
    });
    quit.add("last", [&] { ran << "last"; });

    EXPECT_TRUE(quit.run());
    EXPECT_FALSE(quit.run());
    EXPECT_EQ(ran, (QStringList{"first", "failing", "last"}));
}

} // namespace
