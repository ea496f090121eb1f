#include "Utilities/UUID/UUIDv6.h"

#include <QRandomGenerator>

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace UUID {

namespace {

// 100-nanosecond ticks between 1582-10-15 (the Gregorian reform, where the
// layout counts from) and 1970-01-01.
constexpr std::uint64_t kGregorianToUnixTicks = 0x01B21DD213814000ULL;
constexpr std::uint64_t kTimestampMask = (std::uint64_t(1) << 60) - 1;
constexpr std::uint16_t kClockSequenceLimit = 1 << 14;

struct Clock {
    std::mutex mutex;
    std::uint64_t lastTicks = 0;
    std::uint16_t sequence = 0;
};

Clock& clock()
{
    static Clock instance;
    return instance;
}

std::uint64_t nowTicks()
{
    using namespace std::chrono;
    const auto since = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return (static_cast<std::uint64_t>(since) / 100 + kGregorianToUnixTicks) & kTimestampMask;
}

// The timestamp and clock sequence of the next identifier: a later tick
// starts the sequence at zero; the same or an earlier tick (a clock set back)
// keeps the last tick and counts the sequence up, moving on to the next tick
// when the 14-bit sequence is used up.
std::pair<std::uint64_t, std::uint16_t> nextStamp()
{
    Clock& state = clock();
    const std::lock_guard lock(state.mutex);
    const std::uint64_t ticks = nowTicks();
    if (ticks > state.lastTicks) {
        state.lastTicks = ticks;
        state.sequence = 0;
    } else if (++state.sequence == kClockSequenceLimit) {
        state.lastTicks += 1;
        state.sequence = 0;
    }
    return {state.lastTicks, state.sequence};
}

} // namespace

QUuid timeOrdered()
{
    const auto [ticks, sequence] = nextStamp();

    std::array<std::uint8_t, 16> bytes{};
    // time_high (32 bits) and time_mid (16 bits): the top 48 bits of the
    // timestamp.
    const std::uint64_t high48 = ticks >> 12;
    for (int i = 0; i < 6; ++i)
        bytes[std::size_t(i)] = std::uint8_t(high48 >> (8 * (5 - i)));
    // Version 6 and the low 12 bits of the timestamp.
    const auto low12 = std::uint16_t(ticks & 0x0FFF);
    bytes[6] = std::uint8_t(0x60 | (low12 >> 8));
    bytes[7] = std::uint8_t(low12 & 0xFF);
    // The variant (binary 10) and the 14-bit clock sequence.
    bytes[8] = std::uint8_t(0x80 | ((sequence >> 8) & 0x3F));
    bytes[9] = std::uint8_t(sequence & 0xFF);
    // A random node, marked as not being a hardware address.
    const quint64 node = QRandomGenerator::system()->generate64();
    for (int i = 0; i < 6; ++i)
        bytes[std::size_t(10 + i)] = std::uint8_t(node >> (8 * i));
    bytes[10] |= 0x01;

    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())));
}

QString text(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> fromText(const QString& text)
{
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull())
        return std::nullopt;
    return uuid;
}

} // namespace UUID
