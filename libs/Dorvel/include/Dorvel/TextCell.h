#pragma once

#include <QString>

namespace Dorvel {

// One numbered paragraph of display text; `id` is its position in the list it
// was cut from.
struct TextCell {
    qsizetype id = 0;
    QString value;

    friend bool operator==(const TextCell&, const TextCell&) = default;
};

} // namespace Dorvel
