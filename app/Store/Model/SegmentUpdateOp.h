#pragma once

#include <any>

namespace Store::Operations {

// The properties of a stored segment that a batch update can change.
enum class SegmentProperty { id, start, end, content, tag, label, comment };

// One deferred change: which property of a `Target` to set, and the new
// value, type-erased. The value must have the property's own type to count:
// text (QString) for id and content, std::int64_t for start and end,
// std::optional<QUuid> for tag, std::optional<QString> for label and comment.
template <typename Key> struct UpdateOp {
    Key target;
    std::any value;
};

// The update of one segment property. With the tag property and no UUID it
// takes the speaker away from every segment of the batch.
using SegmentUpdateOp = UpdateOp<SegmentProperty>;

} // namespace Store::Operations
