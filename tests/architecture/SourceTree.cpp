/*
 * Lists the files under app/ and libs/ and finds the includes between them. The constructor walks
 * the disk once and stores names relative to the root; includes() later reopens each source, reads
 * its include directives and resolves them against that stored set. The files must therefore still
 * be in place when includes() runs, while a file added after construction is not seen.
 */
#include "SourceTree.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>

namespace Architecture {

namespace fs = std::filesystem;

namespace {

constexpr std::array kTops{std::string_view("app"), std::string_view("libs")};
constexpr std::array kSourceExtensions{std::string_view(".h"), std::string_view(".hpp"), std::string_view(".cpp"),
    std::string_view(".cc"), std::string_view(".c")};

bool isSource(const fs::path& path)
{
    const std::string extension = path.extension().string();
    return std::find(kSourceExtensions.begin(), kSourceExtensions.end(), extension) != kSourceExtensions.end();
}

// The name of an include directive on this line and whether it is quoted;
// a hand-written reader, as a regular expression over every line of the tree
// would take most of the check's time.
std::optional<std::pair<std::string, bool>> includedName(std::string_view line)
{
    // Works on the function's own view of the line, which shrinks from the front as parts are
    // recognised.
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with('#'))
        return std::nullopt;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include"))
        return std::nullopt;
    line.remove_prefix(std::string_view("include").size());
    skipBlanks();
    // Also turns away longer words such as include_next, where the next character is neither
    // delimiter.
    if (line.empty() || (line.front() != '"' && line.front() != '<'))
        return std::nullopt;
    const bool quoted = line.front() == '"';
    // Starts at 1 to pass the opening delimiter. For "a.h" in quotes the closing one is at 4, so
    // the name is the 3 characters from 1.
    const auto end = line.find(quoted ? '"' : '>', 1);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::pair{std::string(line.substr(1, end - 1)), quoted};
}

} // namespace

SourceTree::SourceTree(const fs::path& root)
    : m_root(root)
{
    for (const std::string_view top : kTops) {
        const fs::path folder = root / top;
        if (!fs::is_directory(folder))
            continue;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            // Forward slashes on every platform, so names match the prefixes in the layer table.
            const std::string relative = entry.path().lexically_relative(root).generic_string();
            if (entry.is_directory() && top == "libs" && entry.path().filename() == "include")
                m_includeFolders.push_back(relative);
            if (!entry.is_regular_file())
                continue;
            // Every regular file is kept, not only sources, so an include of a file with another
            // extension still resolves.
            m_files.insert(relative);
            if (isSource(entry.path()))
                m_sources.push_back(relative);
        }
    }
    // A directory walk has no fixed order. Sorting makes the reports repeatable and fixes which
    // library folder is tried first.
    std::sort(m_sources.begin(), m_sources.end());
    std::sort(m_includeFolders.begin(), m_includeFolders.end());
}

std::vector<Include> SourceTree::includes() const
{
    std::vector<Include> found;
    for (const std::string& file : m_sources) {
        std::ifstream in(m_root / file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const auto name = includedName(line);
            if (!name)
                continue;
            // A name without a target in the tree is dropped here.
            if (auto target = resolve(file, name->first, name->second))
                found.push_back(Include{file, number, name->first, std::move(*target)});
        }
    }
    return found;
}

std::optional<std::string> SourceTree::resolve(const std::string& file, const std::string& name, bool quoted) const
{
    // The order matters when a name exists in several places: the first match is taken.
    if (auto fromApp = existing(fs::path("app") / name))
        return fromApp;
    for (const std::string& folder : m_includeFolders)
        if (auto fromLibrary = existing(fs::path(folder) / name))
            return fromLibrary;
    if (quoted)
        return existing(fs::path(file).parent_path() / name);
    return std::nullopt;
}

std::optional<std::string> SourceTree::existing(const fs::path& path) const
{
    // Folds "." and ".." by text alone, because the set holds plain names:
    // "app/Views/../Models/Job.h" is looked up as "app/Models/Job.h".
    std::string normal = path.lexically_normal().generic_string();
    if (m_files.contains(normal))
        return normal;
    return std::nullopt;
}

} // namespace Architecture
