#pragma once

#include "Store/Model/ArtefactLocation.h"
#include "Store/Model/Link.h"
#include "Store/Model/StoredArtefact.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace Store {

class ArtefactManager;

// One media file of a job as the rest of the application sees it: its record
// together with the job's artefact manager, which carries out its links.
// Made by the artefact manager, which has checked that its media and
// metadata files lie in the job directory; `binary` and `meta` answer those
// files there, whatever addresses the record itself holds. The sample
// artefacts of the placeholder store have no manager: their links record
// nothing and lead nowhere.
class LinkableArtefact {
public:
    LinkableArtefact(
        StoredArtefact stored, QString binaryPath, QString metaPath, std::shared_ptr<ArtefactManager> artefacts);

    const StoredArtefact& stored() const { return m_stored; }
    const std::shared_ptr<ArtefactManager>& artefacts() const { return m_artefacts; }

    // The media file, which may not exist yet (its maker writes it there).
    // A sample artefact answers the addresses its record holds.
    QUrl binary() const { return m_artefacts ? QUrl::fromLocalFile(m_binaryPath) : m_stored.binary; }
    const QString& binaryPath() const { return m_binaryPath; }
    // The metadata file.
    QUrl meta() const { return m_artefacts ? QUrl::fromLocalFile(m_metaPath) : m_stored.meta; }
    const QString& metaPath() const { return m_metaPath; }

    const QString& name() const { return m_stored.name; }
    const QString& ext() const { return m_stored.ext; }
    const QString& alternate() const { return m_stored.alternate; }
    // Start 0 and end 0 for an artefact that holds its whole source.
    ArtefactLocation location() const { return m_stored.location.value_or(ArtefactLocation{}); }
    std::optional<double> offset() const { return m_stored.offset; }
    std::optional<double> duration() const { return m_stored.duration; }

    // Records `other` under the link's label in this artefact's metadata file.
    void link(const LinkableArtefact& other, const Link& as) const;
    // The first artefact recorded under the label, or none.
    std::optional<LinkableArtefact> link(const SingleLink& link) const;
    // Every artefact recorded under the label, in link order.
    QList<LinkableArtefact> link(const ListLink& link) const;

    friend bool operator==(const LinkableArtefact& a, const LinkableArtefact& b)
    {
        return a.m_stored == b.m_stored && a.m_binaryPath == b.m_binaryPath && a.m_metaPath == b.m_metaPath;
    }

private:
    StoredArtefact m_stored;
    QString m_binaryPath;
    QString m_metaPath;
    std::shared_ptr<ArtefactManager> m_artefacts;
};

} // namespace Store
