#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One find-and-replace pair. Pairs are the same pair when their ids are.
struct ReplacementPair {
    QUuid id;
    QString original;
    QString replacement;

    friend bool operator==(const ReplacementPair& a, const ReplacementPair& b) { return a.id == b.id; }

    // A new pair with a new random id.
    static ReplacementPair make(const QString& original, const QString& replacement);

    // The stored form: a JSON array of {"id", "original", "replacement"}
    // objects in list order, ids in upper case.
    static QByteArray encode(const QList<ReplacementPair>& pairs);
    // All three keys are required with the right types; one bad object makes
    // the whole list unreadable, and `error` then says why.
    static std::optional<QList<ReplacementPair>> decode(const QByteArray& data, QString* error = nullptr);
};

Q_DECLARE_METATYPE(ReplacementPair)
