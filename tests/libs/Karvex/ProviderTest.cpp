#include "Karvex/Provider.h"
#include "Karvex/Client.h"
#include "Karvex/Error.h"

#include <gtest/gtest.h>

namespace {

TEST(KarvexProvider, RawValuesNameProvidersExactly)
{
    const QList<Karvex::Provider> all = Karvex::allProviders();
    ASSERT_EQ(all.size(), 13);
    EXPECT_EQ(all.constFirst(), Karvex::Provider::openAI);
    EXPECT_EQ(all.constLast(), Karvex::Provider::localAI);
    for (const Karvex::Provider provider : all)
        EXPECT_EQ(Karvex::providerFromRawValue(Karvex::rawValue(provider)), provider);
    EXPECT_EQ(Karvex::providerFromRawValue(QStringLiteral("google")), Karvex::Provider::google);
    for (const char* unknown : {"OpenAI", "gemini", ""})
        EXPECT_FALSE(Karvex::providerFromRawValue(QString::fromUtf8(unknown)).has_value()) << unknown;
}

} // namespace
