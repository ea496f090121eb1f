/*
 * Compares the includes of a source tree with a layer table and turns each breach into a line of
 * text. A single pass over the includes reports those that run upward and also collects, per
 * parent folder, a graph of which sibling folders include each other. Each graph is then searched
 * breadth first for circles, and every circle found is reported once with the includes that prove
 * it.
 */
#include "LayerCheck.h"

#include <algorithm>
#include <deque>
#include <map>
#include <set>

namespace Architecture {

namespace {

std::string quotedInclude(const Include& include)
{
    return include.file + ":" + std::to_string(include.line) + ": \"" + include.spelled + "\"";
}

// The folders one folder includes, each with the first include that does it.
using UnitGraph = std::map<std::string, std::map<std::string, const Include*>>;

// The shortest circle from start back to it, or nothing when it is on none.
std::vector<std::string> shortestCircle(const UnitGraph& graph, const std::string& start)
{
    // Maps each reached folder to the one it was reached from, and doubles as the visited set, so
    // a folder is queued once and the search ends.
    std::map<std::string, std::string> cameFrom;
    std::deque<std::string> next{start};
    while (!next.empty()) {
        const std::string unit = next.front();
        next.pop_front();
        const auto edges = graph.find(unit);
        // Only folders with outgoing includes are keys of the graph.
        if (edges == graph.end())
            continue;
        for (const auto& [reached, include] : edges->second) {
            if (reached == start) {
                std::vector<std::string> circle{start};
                // Walks back from the last folder to start, inserting each at index 1 so the names
                // come out in forward order. For A -> B -> C -> A the list grows from A, C to A,
                // B, C before start closes it.
                for (std::string back = unit; back != start; back = cameFrom.at(back))
                    circle.insert(circle.begin() + 1, back);
                circle.push_back(start);
                return circle;
            }
            if (cameFrom.emplace(reached, unit).second)
                next.push_back(reached);
        }
    }
    return {};
}

std::vector<std::string> circles(const std::string& parent, const UnitGraph& graph)
{
    // A circle is found from each folder on it; it is reported once,
    // beginning at its first name.
    std::set<std::vector<std::string>> found;
    for (const auto& [unit, edges] : graph) {
        std::vector<std::string> circle = shortestCircle(graph, unit);
        if (circle.empty())
            continue;
        // Drops the repeated last name, rotates the smallest name to the front and closes the
        // circle again: Recording, Calendar, Recording becomes Calendar, Recording, Calendar,
        // which the set then recognises as the same circle.
        circle.pop_back();
        std::rotate(circle.begin(), std::min_element(circle.begin(), circle.end()), circle.end());
        circle.push_back(circle.front());
        found.insert(std::move(circle));
    }
    std::vector<std::string> lines;
    for (const std::vector<std::string>& circle : found) {
        std::string names;
        std::string evidence;
        for (std::size_t i = 0; i + 1 < circle.size(); ++i) {
            names += circle[i] + " -> ";
            // Neighbours in a circle are edges of the graph, so neither lookup can throw.
            evidence += (i ? "; " : "") + quotedInclude(*graph.at(circle[i]).at(circle[i + 1]));
        }
        lines.push_back(parent + ": " + names + circle.back() + " include each other in a circle (" + evidence + ")");
    }
    return lines;
}

} // namespace

std::vector<std::string> violations(const LayerTable& table, const SourceTree& tree)
{
    std::vector<std::string> lines;
    for (const std::string& source : tree.sources())
        if (!table.layerOf(source))
            lines.push_back(source + ": in no layer of the table");

    // The graphs store pointers to elements of this vector, so it must stay unchanged until the
    // circles are reported.
    const std::vector<Include> includes = tree.includes();
    std::map<std::string, UnitGraph> unitGraphs;
    for (const Include& include : includes) {
        const auto from = table.layerOf(include.file);
        const auto to = table.layerOf(include.target);
        // A smaller index is a higher layer, and equal layers are allowed. An include with an end
        // in no layer is passed over here.
        if (from && to && *to < *from)
            lines.push_back(quotedInclude(include) + " runs up from " + table.name(*from) + " to "
                + table.name(*to));
        const auto fromUnit = table.unitOf(include.file);
        const auto toUnit = table.unitOf(include.target);
        // emplace keeps the first include between two folders, which becomes the evidence shown
        // for that edge.
        if (fromUnit && toUnit && fromUnit->parent == toUnit->parent && fromUnit->name != toUnit->name)
            unitGraphs[fromUnit->parent][fromUnit->name].emplace(toUnit->name, &include);
    }
    for (const auto& [parent, graph] : unitGraphs)
        for (std::string& line : circles(parent, graph))
            lines.push_back(std::move(line));
    return lines;
}

} // namespace Architecture
