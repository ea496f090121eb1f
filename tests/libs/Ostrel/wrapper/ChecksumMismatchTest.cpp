#include "Generated/BoundaryInternalError.h"
#include "Generated/OstrelFfi.h"
#include "Ostrel/Ostrel.h"

#include <gtest/gtest.h>

// This executable's wrapper expects a different checksum for one operation:
// every call fails with the mismatch, and the process goes on.

using Ostrel::Generated::BoundaryInternalError;

TEST(WrapperChecksumMismatch, FailsEveryCallAndTheProcessLives)
{
    for (int round = 0; round < 2; ++round) {
        try {
            Ostrel::Generated::convertIntegerToFloatAudioFfi({ 1, 2 });
            FAIL();
        } catch (const BoundaryInternalError& e) {
            EXPECT_EQ(e.kind(), BoundaryInternalError::Case::checksumMismatch);
            EXPECT_NE(std::string(e.what()).find("try cleaning and rebuilding your project"), std::string::npos);
        }
    }
    try {
        Ostrel::EmbeddingManager registry(3);
        FAIL();
    } catch (const Ostrel::OstrelError& e) {
        EXPECT_EQ(e.kind(), Ostrel::OstrelError::Case::nativeFail);
    }
}
