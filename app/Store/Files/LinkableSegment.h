#pragma once

#include "Store/Files/LinkableArtefact.h"
#include "Store/Model/StoredJob.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace Store {

// A segment of the job record joined to the artefact it was recognised from.
// Two are equal when their ids are.
class LinkableSegment {
public:
    LinkableSegment(StoredSegment stored, LinkableArtefact source)
        : m_stored(std::move(stored))
        , m_source(std::move(source))
    {
    }

    const StoredSegment& stored() const { return m_stored; }

    const QString& id() const { return m_stored.id; }
    std::int64_t start() const { return m_stored.start; }
    std::int64_t end() const { return m_stored.end; }
    const QString& content() const { return m_stored.content; }
    const std::optional<QUuid>& tag() const { return m_stored.tag; }
    const std::optional<QString>& label() const { return m_stored.label; }
    const std::optional<QString>& comment() const { return m_stored.comment; }
    const LinkableArtefact& source() const { return m_source; }

    friend bool operator==(const LinkableSegment& a, const LinkableSegment& b) { return a.id() == b.id(); }

private:
    StoredSegment m_stored;
    LinkableArtefact m_source;
};

} // namespace Store
