#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Architecture {

// The layers of the source tree from the top, each holding the files under
// some paths from the project's root. Read from a text file of lines
// "Name: path path ...", so the order is written down once, beside the check.
class LayerTable {
public:
    // Throws std::runtime_error naming the line that is not a layer.
    static LayerTable parse(std::string_view text);
    static LayerTable load(const std::filesystem::path& file);

    // The layer holding path (0 is the top), by its longest matching path.
    std::optional<std::size_t> layerOf(std::string_view path) const;
    const std::string& name(std::size_t layer) const { return m_layers.at(layer).name; }

    // Where path lies in a folder that must form no circle with its siblings:
    // that parent ("app/Features/") and the folder's name ("Recording").
    struct Unit {
        std::string parent;
        std::string name;
    };
    std::optional<Unit> unitOf(std::string_view path) const;

private:
    struct Layer {
        std::string name;
        std::vector<std::string> paths;
    };
    std::vector<Layer> m_layers;
    std::vector<std::string> m_unitParents;
};

} // namespace Architecture
