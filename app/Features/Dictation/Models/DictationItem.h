#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

namespace Dictation::Models {

// One finished dictation as the history keeps it. Two dictations of the
// same text are two items: the id tells them apart.
struct DictationItem {
    QUuid id;
    // When it was saved.
    QDateTime timestamp;
    // The text delivered: after the post-processor and any clean-up.
    QString text;

    // A new item saved now.
    static DictationItem make(const QString& text)
    {
        return DictationItem{QUuid::createUuid(), QDateTime::currentDateTimeUtc(), text};
    }

    friend bool operator==(const DictationItem&, const DictationItem&) = default;
};

} // namespace Dictation::Models
