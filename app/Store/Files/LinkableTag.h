#pragma once

#include "Store/Model/StoredJob.h"
#include "Store/Model/Tag.h"

namespace Store {

// A speaker tag of the job record. Two are equal when their ids are.
class LinkableTag final : public Tag {
public:
    explicit LinkableTag(StoredTag stored)
        : m_stored(std::move(stored))
    {
    }
    LinkableTag(const LinkableTag&) = default;
    LinkableTag& operator=(const LinkableTag&) = default;

    const StoredTag& stored() const { return m_stored; }

    QUuid id() const override { return m_stored.id; }
    QString content() const override { return m_stored.content; }
    std::uint32_t color() const override { return m_stored.color; }
    bool isEmpty() const override { return false; }

    friend bool operator==(const LinkableTag& a, const LinkableTag& b) { return a.m_stored.id == b.m_stored.id; }

private:
    StoredTag m_stored;
};

} // namespace Store
