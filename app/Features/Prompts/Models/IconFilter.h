#pragma once

#include <QStringList>

namespace Prompts {

// The names the icon grid shows for a search. An empty search shows the
// suggested names. Otherwise the first of three tiers that finds anything,
// each in catalogue order and ignoring letter case: names that begin with
// the search, names that contain it, names that hold its characters in the
// same order. The search is taken as typed, blanks included.
class IconFilter {
public:
    // The grid never holds more.
    static constexpr qsizetype maximumShown = 200;

    static QStringList filter(const QStringList& catalogue, const QString& searchText);
};

} // namespace Prompts
