/*
 * Searches symbol names in lower case and returns them in their original spelling. filter() lowers
 * the query and the catalogue once, then runs tier() with a looser test each time the previous one
 * found nothing. Results of different tiers are never mixed.
 */
#include "Features/Prompts/Models/IconFilter.h"

#include "Features/Prompts/Models/IconCatalogue.h"

namespace Prompts {

namespace {

bool holdsInOrder(const QString& name, const QString& query)
{
    if (name.isEmpty())
        return false;
    qsizetype position = 0;
    // Greedy match: for the query "dtx", the name "doc.text" moves the position to 1 at d, 2 at
    // the first t and 3 at x, which is the query's size.
    for (const QChar character : name) {
        if (position < query.size() && character == query.at(position))
            ++position;
    }
    return position == query.size();
}

template <typename Test> QStringList tier(const QStringList& lowered, const QStringList& catalogue, Test matches)
{
    QStringList found;
    for (qsizetype i = 0; i < catalogue.size() && found.size() < IconFilter::maximumShown; ++i) {
        // Both lists share their indexes, so lowered must have an entry for each catalogue name.
        if (matches(lowered.at(i)))
            found.append(catalogue.at(i));
    }
    return found;
}

} // namespace

QStringList IconFilter::filter(const QStringList& catalogue, const QString& searchText)
{
    if (searchText.isEmpty())
        return IconCatalogue::suggestedSymbols();
    const QString query = searchText.toLower();
    QStringList lowered;
    lowered.reserve(catalogue.size());
    for (const QString& name : catalogue)
        lowered.append(name.toLower());

    QStringList found = tier(lowered, catalogue, [&](const QString& name) { return name.startsWith(query); });
    if (found.isEmpty())
        found = tier(lowered, catalogue, [&](const QString& name) { return name.contains(query); });
    if (found.isEmpty())
        found = tier(lowered, catalogue, [&](const QString& name) { return holdsInOrder(name, query); });
    return found;
}

} // namespace Prompts
