#include "Utilities/Extensions/Color.h"

namespace Color {

QList<SystemColor> standard()
{
    return {
        {QStringLiteral("blue"), 0x2F6FDB},
        {QStringLiteral("purple"), 0x8E4FC9},
        {QStringLiteral("pink"), 0xE0457B},
        {QStringLiteral("red"), 0xD93A30},
        {QStringLiteral("orange"), 0xF08A24},
        {QStringLiteral("green"), 0x3FA34D},
        {QStringLiteral("mint"), 0x36C2A8},
        {QStringLiteral("teal"), 0x2B9BA8},
        {QStringLiteral("cyan"), 0x33B6E0},
        {QStringLiteral("indigo"), 0x5A55C9},
        {QStringLiteral("brown"), 0x9A6B45},
    };
}

} // namespace Color
