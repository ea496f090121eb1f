#pragma once

#include "Store/Files/LinkableArtefact.h"
#include "Store/Model/ArtefactKind.h"
#include "Store/Model/ArtefactLocation.h"

#include <QList>
#include <QString>

namespace Store {

// A job's media files as a job store hands them out. The operations block on
// file work (callers run them off the main thread) and throw the error of a
// metadata file that cannot be read or written.
class ArtefactStore {
public:
    virtual ~ArtefactStore() = default;

    // The copies of the job's inputs, one per input medium.
    virtual QList<LinkableArtefact> originals() = 0;
    // A new artefact of `kind`; its media file is left to the caller.
    virtual LinkableArtefact newArtefact(const ArtefactKind& kind, const QString& name, const QString& ext) = 0;
    // A new artefact cut from `source` at `location`, linked to it.
    virtual LinkableArtefact newArtefact(const ArtefactKind& kind, const QString& name, const QString& ext,
        const ArtefactLocation& location, const LinkableArtefact& source)
        = 0;
    // The converted audio of `artefact`, linked both ways.
    virtual LinkableArtefact newTranscoding(const LinkableArtefact& artefact) = 0;
    // Every artefact of one kind, in creation order.
    virtual QList<LinkableArtefact> all(const ArtefactKind& kind) = 0;

protected:
    ArtefactStore() = default;
};

} // namespace Store
