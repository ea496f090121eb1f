#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>

namespace Store {

class GenericTag;

// A speaker tag as the rest of the application reads it: its id, the
// speaker's name and a colour packed as 0xRRGGBBAA. Only the empty tag is
// empty.
class Tag {
public:
    virtual ~Tag() = default;

    virtual QUuid id() const = 0;
    virtual QString content() const = 0;
    virtual std::uint32_t color() const = 0;
    virtual bool isEmpty() const = 0;

    // "No speaker": the all-zero id, no name, gray. Handed to the store as a
    // segment's tag, it takes the segment's speaker away.
    static GenericTag emptyTag();

protected:
    Tag() = default;
    Tag(const Tag&) = default;
    Tag& operator=(const Tag&) = default;
};

} // namespace Store
