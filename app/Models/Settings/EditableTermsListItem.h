#pragma once

#include <QString>
#include <QUuid>

// One row of the term-list editor: an entry's id and text, copied from the
// list by the page that shows it.
struct EditableTermsListItem {
    QUuid id;
    QString text;

    friend bool operator==(const EditableTermsListItem&, const EditableTermsListItem&) = default;
};
