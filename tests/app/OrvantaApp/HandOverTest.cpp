#include "OrvantaApp/HandOver.h"

#include <gtest/gtest.h>

namespace {

TEST(HandOver, ArgumentsBecomeAbsoluteAddresses)
{
    QStringList refused;
    const auto addresses
        = HandOver::addressesFromArguments({"talk.wav", "../b/c.mp3", "/abs/d e.m4a", "file:///x/y.wav",
                                               "orvanta://open?id=42", "https://e.com/a.mp3", "javascript:alert(1)"},
            "/home/u/work", &refused);
    EXPECT_EQ(addresses,
        (QList<QUrl>{QUrl::fromLocalFile("/home/u/work/talk.wav"), QUrl::fromLocalFile("/home/u/b/c.mp3"),
            QUrl::fromLocalFile("/abs/d e.m4a"), QUrl("file:///x/y.wav"), QUrl("orvanta://open?id=42")}));
    EXPECT_EQ(refused, (QStringList{"https://e.com/a.mp3", "javascript:alert(1)"}));
}

TEST(HandOver, WhatIsSentIsWhatArrives)
{
    const QList<QUrl> addresses{QUrl::fromLocalFile("/music/naïve song #1.mp3"), QUrl("orvanta://open?id=7")};
    EXPECT_EQ(HandOver::decode(HandOver::encode(addresses)), addresses);
    EXPECT_EQ(HandOver::decode(HandOver::encode({})), QList<QUrl>{});
}

TEST(HandOver, MalformedMessagesAreRefusedWhole)
{
    const QByteArray header = "ORVANTA-HANDOVER 1\n";
    const QList<std::pair<const char*, QByteArray>> cases{
        {"no header", "file:///a.wav\n"},
        {"other version", "ORVANTA-HANDOVER 2\nfile:///a.wav\n"},
        {"unterminated", header + "file:///a.wav"},
        {"web address", header + "file:///a.wav\nhttps://evil.example/x\n"},
        {"relative path", header + "a.wav\n"},
        {"remote file", header + "file://host/share/a.wav\n"},
        {"raw space", header + "file:///a b.wav\n"},
        {"empty line", header + "file:///a.wav\n\n"},
        {"too long", header + QByteArray(HandOver::maxMessageSize, 'a') + "\n"},
        {"too many", header + QByteArray("file:///a.wav\n").repeated(HandOver::maxAddresses + 1)},
    };
    for (const auto& [name, message] : cases)
        EXPECT_FALSE(HandOver::decode(message).has_value()) << name;
}

} // namespace
