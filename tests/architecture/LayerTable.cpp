/*
 * Reads the layer table from text and answers which layer, and which circle-free folder, a path
 * belongs to. Parsing works line by line and throws at the first bad line; the order of the lines
 * becomes the layer index. Lookups compare path prefixes as plain text, so paths must be spelled
 * from the project's root with forward slashes.
 */
#include "LayerTable.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace Architecture {

namespace {

// Ends a path whose direct subfolders must not include each other in a circle.
constexpr std::string_view kUnitsMark = "*/";

std::string_view trimmed(std::string_view text)
{
    // Includes \r, so a table with Windows line endings reads the same.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

} // namespace

LayerTable LayerTable::parse(std::string_view text)
{
    LayerTable table;
    // Remembers which layer claimed each path, so a second claim can be refused by name, even
    // within one layer.
    std::map<std::string, std::string> owners;
    std::istringstream lines{std::string(text)};
    std::string line;
    // Blank and comment lines are counted too, so the number in an error matches the file.
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string_view content = trimmed(line);
        if (content.empty() || content.front() == '#')
            continue;
        const auto colon = content.find(':');
        const auto fail = [&](const std::string& why) {
            throw std::runtime_error("layer table line " + std::to_string(number) + ": " + why + ": " + line);
        };
        if (colon == std::string_view::npos || trimmed(content.substr(0, colon)).empty())
            fail("expected \"Name: path path ...\"");
        Layer layer{std::string(trimmed(content.substr(0, colon))), {}};
        std::istringstream words{std::string(content.substr(colon + 1))};
        for (std::string path; words >> path;) {
            if (path.ends_with(kUnitsMark)) {
                path.erase(path.size() - kUnitsMark.size());
                table.m_unitParents.push_back(path);
            }
            const auto [owner, isNew] = owners.emplace(path, layer.name);
            if (!isNew)
                fail("\"" + path + "\" is already in layer " + owner->second);
            layer.paths.push_back(std::move(path));
        }
        if (layer.paths.empty())
            fail("the layer holds no path");
        table.m_layers.push_back(std::move(layer));
    }
    if (table.m_layers.empty())
        throw std::runtime_error("the layer table names no layer");
    return table;
}

LayerTable LayerTable::load(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read the layer table " + file.string());
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

std::optional<std::size_t> LayerTable::layerOf(std::string_view path) const
{
    std::optional<std::size_t> found;
    std::size_t longest = 0;
    // The longest prefix wins, whatever the order of the layers. Two matching prefixes of equal
    // length would be the same path, which parse refuses, so there are no ties.
    for (std::size_t layer = 0; layer < m_layers.size(); ++layer)
        for (const std::string& held : m_layers[layer].paths)
            if (path.starts_with(held) && held.size() > longest) {
                found = layer;
                longest = held.size();
            }
    return found;
}

std::optional<LayerTable::Unit> LayerTable::unitOf(std::string_view path) const
{
    for (const std::string& parent : m_unitParents) {
        if (!path.starts_with(parent))
            continue;
        // For "app/Features/Recording/Recorder.h" the rest is "Recording/Recorder.h" and the name
        // "Recording". A file directly in the parent has no slash left and belongs to no unit of
        // it.
        const std::string_view rest = path.substr(parent.size());
        const auto slash = rest.find('/');
        if (slash != std::string_view::npos)
            return Unit{parent, std::string(rest.substr(0, slash))};
    }
    return std::nullopt;
}

} // namespace Architecture
