#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace Architecture {

// One include of a project file by another, with both named from the
// project's root.
struct Include {
    std::string file;
    int line = 0;
    std::string spelled;
    std::string target;
};

// The sources of app/ and libs/ under a project root, and the includes
// between them, resolved as the build resolves them: from app/, then from the
// libraries' include/ folders, then (for a quoted name) from the including
// file's own folder. Names that resolve to no project file (system and
// generated headers) are left out.
class SourceTree {
public:
    explicit SourceTree(const std::filesystem::path& root);

    const std::vector<std::string>& sources() const { return m_sources; }
    std::vector<Include> includes() const;

private:
    std::optional<std::string> resolve(const std::string& file, const std::string& name, bool quoted) const;
    std::optional<std::string> existing(const std::filesystem::path& path) const;

    std::filesystem::path m_root;
    std::unordered_set<std::string> m_files;
    std::vector<std::string> m_sources;
    std::vector<std::string> m_includeFolders;
};

} // namespace Architecture
