/*
 * Hands each link call to the artefact manager, with this artefact as the one that owns the links.
 */
#include "Store/Files/LinkableArtefact.h"

#include "Store/Files/ArtefactManager.h"

namespace Store {

LinkableArtefact::LinkableArtefact(
    StoredArtefact stored, QString binaryPath, QString metaPath, std::shared_ptr<ArtefactManager> artefacts)
    : m_stored(std::move(stored))
    , m_binaryPath(std::move(binaryPath))
    , m_metaPath(std::move(metaPath))
    , m_artefacts(std::move(artefacts))
{
}

void LinkableArtefact::link(const LinkableArtefact& other, const Link& as) const
{
    // The shared pointer keeps the manager alive for as long as a copy of this artefact exists, so
    // no separate lifetime check is needed here.
    if (m_artefacts)
        m_artefacts->link(*this, other, as);
}

std::optional<LinkableArtefact> LinkableArtefact::link(const SingleLink& link) const
{
    if (!m_artefacts)
        return std::nullopt;
    return m_artefacts->link(link, *this);
}

QList<LinkableArtefact> LinkableArtefact::link(const ListLink& link) const
{
    if (!m_artefacts)
        return {};
    return m_artefacts->link(link, *this);
}

} // namespace Store
