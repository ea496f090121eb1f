#pragma once

#include "Store/Model/Tag.h"

namespace Store {

// The plain tag value callers hand to the store. Two are equal when all four
// fields are.
class GenericTag final : public Tag {
public:
    GenericTag(QUuid id, QString content, std::uint32_t color, bool isEmpty = false)
        : m_id(id)
        , m_content(std::move(content))
        , m_color(color)
        , m_isEmpty(isEmpty)
    {
    }
    GenericTag(const GenericTag&) = default;
    GenericTag& operator=(const GenericTag&) = default;

    QUuid id() const override { return m_id; }
    QString content() const override { return m_content; }
    std::uint32_t color() const override { return m_color; }
    bool isEmpty() const override { return m_isEmpty; }

    friend bool operator==(const GenericTag& a, const GenericTag& b)
    {
        return a.m_id == b.m_id && a.m_content == b.m_content && a.m_color == b.m_color && a.m_isEmpty == b.m_isEmpty;
    }

private:
    QUuid m_id;
    QString m_content;
    std::uint32_t m_color;
    bool m_isEmpty;
};

} // namespace Store
