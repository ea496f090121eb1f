/*
 * Tests the layer check on small trees written to disk, tests the error messages of the table
 * reader, and finally runs the check on the project's own sources. The small trees are judged by
 * the project's real table, so its layer names and order are part of what the cases expect. The
 * table and the source root are found through macros that expand to paths.
 */
#include "LayerCheck.h"
#include "LayerTable.h"
#include "SourceTree.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <fstream>
#include <map>
#include <numeric>

namespace {

using Architecture::LayerTable;
using Architecture::SourceTree;
using Architecture::violations;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Reads the file anew on each call and throws when it cannot be read or parsed, which fails the
// calling test. Renaming or reordering layers there means updating the expected lines below.
LayerTable projectTable()
{
    return LayerTable::load(ORVANTA_LAYER_TABLE);
}

// A tree to write and the lines it must produce. The keys of files are paths from the tree's root
// and the values are the file contents.
struct TreeCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::vector<std::string> expected;
};

// GoogleTest uses this operator to print a parameter, so a failure shows the case's name instead
// of its raw bytes.
std::ostream& operator<<(std::ostream& out, const TreeCase& treeCase)
{
    return out << treeCase.name;
}

class LayerCheckTest : public ::testing::TestWithParam<TreeCase> { };

// Each case is a small tree under the project's own table.
TEST_P(LayerCheckTest, ReportsWhatRunsAgainstTheLayers)
{
    // The folder is deleted when this goes out of scope, so it must last until the check below has
    // read the files.
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::filesystem::path rootPath = root.path().toStdString();
    for (const auto& [path, text] : GetParam().files) {
        // An output stream creates no folders, so the parents have to exist first.
        std::filesystem::create_directories((rootPath / path).parent_path());
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // the tree is scanned.
        std::ofstream(rootPath / path) << text;
    }

    // Compares the number, order and full text of the lines, so an empty expectation means that
    // nothing may be reported.
    EXPECT_THAT(violations(projectTable(), SourceTree(rootPath)), ElementsAreArray(GetParam().expected));
}

// Each name becomes part of the test's name, so it must be unique and made of letters and digits.
// In SystemAndUnknownHeaders no include resolves to a file of the tree, so nothing is reported. In
// CircleThroughAThirdFeature the circle can be found from three folders but is expected once,
// beginning with Dictation; History only points into it and is not named. SourceOutsideEveryLayer
// also holds an .svg file, which is not a source and needs no layer.
INSTANTIATE_TEST_SUITE_P(Trees, LayerCheckTest,
    ::testing::Values(
        TreeCase{"UpwardInclude",
            {{"app/Models/Job/Job.h", "#pragma once\n#include \"Features/Recording/Recorder.h\"\n"},
                {"app/Features/Recording/Recorder.h", "#pragma once\n"}},
            {"app/Models/Job/Job.h:2: \"Features/Recording/Recorder.h\" runs up from Models to Features"}},
        TreeCase{"SameLayerAndDownward",
            {{"app/Features/Recording/Recorder.cpp",
                 "#include \"Recorder.h\"\n#include \"Features/History/List.h\"\n#include \"Models/Job/Job.h\"\n"},
                {"app/Features/Recording/Recorder.h", "#pragma once\n"},
                {"app/Features/History/List.h", "#pragma once\n#include \"Models/Job/Job.h\"\n"},
                {"app/Models/Job/Job.h", "#pragma once\n#include \"Models/Settings/Settings.h\"\n"},
                {"app/Models/Settings/Settings.h", "#pragma once\n"}},
            {}},
        TreeCase{"SystemAndUnknownHeaders",
            {{"app/Utilities/Log.cpp",
                "#include <QString>\n#include <vector>\n#include \"stdio.h\"\n#include \"ui_Generated.h\"\n"}},
            {}},
        TreeCase{"AngleBracketsResolveLikeQuotes",
            {{"app/Store/Jobs.cpp", "#include <Views/Styles/Colors.h>\n"}, {"app/Views/Styles/Colors.h", ""}},
            {"app/Store/Jobs.cpp:1: \"Views/Styles/Colors.h\" runs up from Store to Views"}},
        TreeCase{"LibraryIncludesNoAppHeader",
            {{"libs/Core/src/Clock.cpp", "#include \"Core/Clock.h\"\n#include \"Utilities/Time/Time.h\"\n"},
                {"libs/Core/include/Core/Clock.h", "#pragma once\n"},
                {"app/Utilities/Time/Time.h", "#pragma once\n#include <Core/Clock.h>\n"}},
            {"libs/Core/src/Clock.cpp:2: \"Utilities/Time/Time.h\" runs up from libs to Utilities"}},
        TreeCase{"ShellOverScreens",
            {{"app/OrvantaApp.cpp", "#include \"OrvantaApp.h\"\n#include \"Screens/Main/Window.h\"\n"},
                {"app/OrvantaApp.h", ""}, {"app/Screens/Main/Window.h", "#include \"OrvantaApp.h\"\n"}},
            {"app/Screens/Main/Window.h:1: \"OrvantaApp.h\" runs up from Screens to Shell"}},
        TreeCase{"FeaturesIncludingEachOther",
            {{"app/Features/Recording/Recorder.cpp", "#include \"Features/Calendar/Meetings.h\"\n"},
                {"app/Features/Calendar/Meetings.h", "#pragma once\n"},
                {"app/Features/Calendar/Meetings.cpp", "\n#include \"Features/Recording/Recorder.h\"\n"},
                {"app/Features/Recording/Recorder.h", "#pragma once\n"}},
            {"app/Features/: Calendar -> Recording -> Calendar include each other in a circle "
             "(app/Features/Calendar/Meetings.cpp:2: \"Features/Recording/Recorder.h\"; "
             "app/Features/Recording/Recorder.cpp:1: \"Features/Calendar/Meetings.h\")"}},
        TreeCase{"CircleThroughAThirdFeature",
            {{"app/Features/Dictation/A.h", "#include \"Features/Summaries/B.h\"\n"},
                {"app/Features/Summaries/B.h", "#include \"Features/Prompts/C.h\"\n"},
                {"app/Features/Prompts/C.h", "#include \"Features/Dictation/A.h\"\n"},
                {"app/Features/History/D.h", "#include \"Features/Dictation/A.h\"\n"}},
            {"app/Features/: Dictation -> Summaries -> Prompts -> Dictation include each other in a circle "
             "(app/Features/Dictation/A.h:1: \"Features/Summaries/B.h\"; "
             "app/Features/Summaries/B.h:1: \"Features/Prompts/C.h\"; "
             "app/Features/Prompts/C.h:1: \"Features/Dictation/A.h\")"}},
        TreeCase{"FeaturesInOneDirection",
            {{"app/Features/Dictation/A.h", "#include \"Features/Summaries/B.h\"\n"},
                {"app/Features/Summaries/B.h", "#include \"Features/Prompts/C.h\"\n"},
                {"app/Features/Prompts/C.h", "#pragma once\n"}},
            {}},
        TreeCase{"SourceOutsideEveryLayer",
            {{"app/Scratch/Note.h", "#pragma once\n"}, {"app/Resources/icon.svg", "<svg/>"}},
            {"app/Scratch/Note.h: in no layer of the table"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pairs a table's text with a part of the message it must fail with.
class LayerTableErrorTest : public ::testing::TestWithParam<std::pair<const char*, const char*>> { };

TEST_P(LayerTableErrorTest, NamesTheLineThatIsNoLayer)
{
    const auto& [text, message] = GetParam();
    try {
        LayerTable::parse(text);
        // Reached only when parse did not throw. Without it, a faulty table that is accepted would
        // pass the test unnoticed.
        ADD_FAILURE() << "read as a table: " << text;
    } catch (const std::runtime_error& error) {
        // A part is enough, because the full message of a line error also carries a prefix and the
        // text of the line.
        EXPECT_THAT(error.what(), HasSubstr(message));
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, LayerTableErrorTest,
    ::testing::Values(std::pair{"# top\nShell app/main.cpp\n", "line 2: expected \"Name: path path ...\""},
        std::pair{"Shell: app/main.cpp\nModels:\n", "line 2: the layer holds no path"},
        std::pair{"Shell: app/Models/\nModels: app/Models/\n", "line 2: \"app/Models/\" is already in layer Shell"},
        std::pair{"# nothing\n", "names no layer"}));

// The project's own tree: what fails here names the file, its line and the
// include to move or to replace by an interface its own layer owns.
TEST(ProjectLayers, EveryIncludeRunsDownward)
{
    // Scans the files on disk when the test runs, so an include added since the build is seen as
    // well.
    const std::vector<std::string> found = violations(projectTable(), SourceTree(ORVANTA_SOURCE_DIR));
    // The streamed part is evaluated only on failure; it joins the lines under a heading that
    // names the table to compare with.
    EXPECT_TRUE(found.empty()) << std::accumulate(found.begin(), found.end(),
        std::string("Against the layers of " ORVANTA_LAYER_TABLE ":"),
        [](std::string all, const std::string& line) { return std::move(all) + "\n  " + line; });
}

} // namespace
