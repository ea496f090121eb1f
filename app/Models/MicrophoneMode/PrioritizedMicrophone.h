#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One entry of the microphone priority list: the device as it was when the
// user added it, and its place in the list.
struct PrioritizedMicrophone {
    QString id;
    QString name;
    // Smaller values come first.
    qint64 priority = 0;

    friend bool operator==(const PrioritizedMicrophone&, const PrioritizedMicrophone&) = default;

    // The stored form: a compact JSON array of {"id", "name", "priority"}
    // objects in list order.
    static QByteArray encode(const QList<PrioritizedMicrophone>& list);
    // Every object needs all three keys with the right types (unknown keys
    // are ignored); one bad object makes the whole list unreadable.
    static std::optional<QList<PrioritizedMicrophone>> decode(const QByteArray& data);
};
