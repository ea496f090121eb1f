#pragma once

#include "Store/Model/ArtefactLocation.h"

#include "Utilities/PropertyList/Value.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace Store {

// The record of one media file of a job, as its metadata file and the job
// record's "originals" hold it. The addresses are kept as they were read;
// the artefact manager resolves them inside the job directory before any use.
struct StoredArtefact {
    QUrl binary;
    QUrl meta;
    QString name;
    QString ext;
    QString alternate;
    std::optional<ArtefactLocation> location;
    // Seconds on the job's common timeline.
    std::optional<double> offset;
    // Seconds, as measured once the media file exists.
    std::optional<double> duration;

    // A metadata file: the record and, per link label, the metadata files of
    // the linked artefacts in the order the links were made.
    struct Meta;

    PropertyList::Value encode() const;
    // Requires "binary", "meta", "name" and "ext"; an unreadable "alternate"
    // reads as the name, an unreadable "location", "offset" or "duration" as
    // none.
    static StoredArtefact decode(const PropertyList::Value& value, const QString& codingPath = {});

    friend bool operator==(const StoredArtefact&, const StoredArtefact&) = default;
};

struct StoredArtefact::Meta {
    StoredArtefact artefact;
    QMap<QString, QList<QUrl>> links;

    PropertyList::Value encode() const;
    // Requires "artefact" and "links" (an empty dictionary at least).
    static Meta decode(const PropertyList::Value& value, const QString& codingPath = {});

    // The file's bytes: a binary property list.
    QByteArray toData() const;
    // Throws PropertyList::FormatError or PropertyList::DecodingError.
    static Meta fromData(const QByteArray& bytes);

    friend bool operator==(const Meta&, const Meta&) = default;
};

} // namespace Store
