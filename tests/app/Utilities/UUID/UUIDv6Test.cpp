#include "Utilities/UUID/UUIDv6.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

TEST(UUIDv6Test, TenThousandIdentifiersSortInCreationOrder)
{
    QStringList texts;
    QList<QByteArray> bytes;
    for (int i = 0; i < 10000; ++i) {
        const QUuid uuid = UUID::timeOrdered();
        texts << UUID::text(uuid);
        bytes << uuid.toRfc4122();
    }
    QStringList sortedTexts = texts;
    std::sort(sortedTexts.begin(), sortedTexts.end());
    EXPECT_EQ(sortedTexts, texts);
    QList<QByteArray> sortedBytes = bytes;
    std::sort(sortedBytes.begin(), sortedBytes.end());
    EXPECT_EQ(sortedBytes, bytes);
    EXPECT_EQ(QSet<QString>(texts.begin(), texts.end()).size(), texts.size());
}

TEST(UUIDv6Test, HasTheVersion6LayoutAndUpperCaseText)
{
    const QUuid uuid = UUID::timeOrdered();
    const QByteArray bytes = uuid.toRfc4122();
    EXPECT_EQ(std::uint8_t(bytes[6]) >> 4, 6);
    EXPECT_EQ(uuid.variant(), QUuid::DCE);
    // A random node, marked as such.
    EXPECT_EQ(std::uint8_t(bytes[10]) & 0x01, 1);
    const QString text = UUID::text(uuid);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-6[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"))
            .match(text)
            .hasMatch())
        << text.toStdString();
}

TEST(UUIDv6Test, TheTimestampIsTheCurrentTime)
{
    const QByteArray bytes = UUID::timeOrdered().toRfc4122();
    std::uint64_t ticks = 0;
    for (int i = 0; i < 6; ++i)
        ticks = (ticks << 8) | std::uint8_t(bytes[i]);
    ticks = (ticks << 12) | ((std::uint8_t(bytes[6]) & 0x0F) << 8) | std::uint8_t(bytes[7]);
    const qint64 msecs = qint64(ticks / 10000) - 12219292800000LL;
    EXPECT_LT(std::abs(msecs - QDateTime::currentMSecsSinceEpoch()), 60000);
}

TEST(UUIDv6Test, StaysOrderedAcrossThreads)
{
    // Each thread's own identifiers keep their order while others make theirs.
    std::vector<QStringList> perThread(4);
    std::vector<std::thread> threads;
    for (auto& list : perThread) {
        threads.emplace_back([&list] {
            for (int i = 0; i < 2000; ++i)
                list << UUID::text(UUID::timeOrdered());
        });
    }
    for (auto& thread : threads)
        thread.join();
    QSet<QString> all;
    for (const QStringList& list : perThread) {
        EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
        for (const QString& text : list)
            all.insert(text);
    }
    EXPECT_EQ(all.size(), 8000);
}

} // namespace
