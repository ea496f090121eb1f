#include "Store/Model/Tag.h"

#include "Store/Model/GenericTag.h"

namespace Store {

namespace {

// The desktop's standard gray, a 50% gray: each component 0.5 * 255
// truncated, fully opaque.
constexpr std::uint32_t kGray = 0x7F7F7FFF;

} // namespace

GenericTag Tag::emptyTag()
{
    return GenericTag(QUuid(), QString(), kGray, true);
}

} // namespace Store
