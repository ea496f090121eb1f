// Writes the starting inputs of the loader fuzz target into a folder: small
// valid models of several tensor types, and the same cut short at places
// where the format changes section.
#include "WhisperRuntimeTestSupport/ModelWriter.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using namespace WhisperRuntimeTestSupport;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    auto save = [&](const std::string& name, std::vector<std::uint8_t> bytes, std::size_t keep) {
        if (keep < bytes.size())
            bytes.resize(keep);
        GgmlWriter writer;
        writer.data() = std::move(bytes);
        writer.save(folder + "/" + name);
    };

    RandomModelOptions narrow;
    narrow.shape = ModelShape::testSized(8, 1, 1, 1);
    narrow.shape.textContext = 16;
    narrow.vocabulary = makeVocabulary({" a", " b"}, 260);
    const auto f16 = makeRandomModel(narrow);
    save("f16", f16, f16.size());
    save("header-and-vocabulary", f16, 48 + 8 + 80 * 201 * 4 + 4 + 260 * 5);
    save("first-tensors", f16, 48 + 8 + 80 * 201 * 4 + 4 + 260 * 5 + 4000);

    RandomModelOptions quantised = narrow;
    quantised.shape = ModelShape::testSized(32, 1, 1, 1);
    quantised.shape.textContext = 16;
    quantised.matrixType = WeightType::Q5_1;
    const auto q51 = makeRandomModel(quantised);
    save("q5_1-cut", q51, 200000);
    quantised.shape.vocabularySize = 51866;
    quantised.shape.melBins = 128;
    quantised.matrixType = WeightType::Q4_0;
    const auto q40 = makeRandomModel(quantised);
    save("q4_0-large-v3-layout-cut", q40, 250000);
    return 0;
}
