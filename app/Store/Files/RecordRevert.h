#pragma once

#include "Store/Model/StoredJob.h"

namespace Store {

// Takes back in `current` what one change of a job record did (it turned
// `before` into `after`), field by field, with segments and speakers matched
// by their ids. A field that was changed again since keeps its newer value:
// only what still reads as the change left it goes back. A segment that comes back is put near its old place, not
// sorted in.
void revertChange(StoredJob& current, const StoredJob& before, const StoredJob& after);

} // namespace Store
