#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// One entry of the ignore list or of the dictation dictionary.
struct TermListItem {
    QUuid id;
    QString text;

    friend bool operator==(const TermListItem&, const TermListItem&) = default;

    // A new entry with a new random id.
    static TermListItem make(const QString& text);

    // The stored form: a JSON array of {"id", "text"} objects in list order,
    // ids in upper case.
    static QByteArray encode(const QList<TermListItem>& items);
    // Both keys are required with the right types (unknown keys are
    // ignored); one bad object makes the whole list unreadable, and `error`
    // then says why.
    static std::optional<QList<TermListItem>> decode(const QByteArray& data, QString* error = nullptr);
};

Q_DECLARE_METATYPE(TermListItem)
