/*
 * Checks how file types are looked up by extension or identifier, and how they conform to one
 * another. A table drives the extension lookups: each row gives an extension, the type asked for
 * and the answer, and one parameterised test runs them. The remaining tests check the
 * application's own types, the direction of conformance, and the extension lists for whole
 * families of types.
 */
#include "Utilities/FileSystem/UTType.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace {

// conformingTo is a pointer to the factory function, so a row holds no UTType; the type is made
// when the test or PrintTo calls it. Where identifier is empty, the three flags are not read.
struct ExtensionCase {
    const char* extension;
    UTType (*conformingTo)();
    std::optional<const char*> identifier; // nothing: no type
    bool video;
    bool movie;
    bool audio;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ExtensionCase.
void PrintTo(const ExtensionCase& c, std::ostream* out)
{
    *out << c.extension << " conforming to " << c.conformingTo().identifier().toStdString();
}

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase> { };

TEST_P(ExtensionTest, TheExtensionNamesItsTypeAndItsConformance)
{
    const ExtensionCase& c = GetParam();
    const auto type = UTType::fromFilenameExtension(QString::fromUtf8(c.extension), c.conformingTo());
    // This stops a row whose result and expectation disagree, so past the return below both
    // optionals hold a value.
    ASSERT_EQ(type.has_value(), c.identifier.has_value());
    if (!type)
        return;
    EXPECT_EQ(type->identifier(), QString::fromUtf8(*c.identifier));
    EXPECT_TRUE(type->conforms(c.conformingTo()));
    EXPECT_EQ(type->conforms(UTType::video()), c.video);
    EXPECT_EQ(type->conforms(UTType::movie()), c.movie);
    EXPECT_EQ(type->conforms(UTType::audio()), c.audio);
}

// The type asked for decides the match: ov is found as a package but not as data, and mp3 is not
// found as video. An unknown zzqx still gets a type, dyn.zzqx, while an empty extension gets none.
INSTANTIATE_TEST_SUITE_P(Extensions, ExtensionTest,
    ::testing::Values(ExtensionCase{"mp4", &UTType::data, "public.mpeg-4", true, true, false},
        ExtensionCase{"m4a", &UTType::data, "public.mpeg-4-audio", false, false, true},
        ExtensionCase{"mkv", &UTType::video, "org.matroska.mkv", true, true, false},
        ExtensionCase{"mov", &UTType::data, "video/quicktime", true, true, false},
        ExtensionCase{"wav", &UTType::audio, "audio/x-wav", false, false, true},
        ExtensionCase{"txt", &UTType::text, "public.plain-text", false, false, false},
        ExtensionCase{"ov", &UTType::package, "ltd.tamsel.orvanta.package", false, false, false},
        ExtensionCase{"mp3", &UTType::video, std::nullopt, false, false, false},
        ExtensionCase{"ov", &UTType::data, std::nullopt, false, false, false},
        ExtensionCase{"zzqx", &UTType::data, "dyn.zzqx", false, false, false},
        ExtensionCase{"", &UTType::data, std::nullopt, false, false, false}));

TEST(UTTypeTest, TheDocumentPackageIsAFolderWithTheOvExtension)
{
    const UTType package = UTType::orvantaPackage();
    EXPECT_EQ(package.identifier(), "ltd.tamsel.orvanta.package");
    EXPECT_EQ(package.filenameExtensions(), QStringList({"ov"}));
    EXPECT_TRUE(package.conforms(UTType::package()));
    EXPECT_TRUE(package.conforms(UTType::directory()));
    EXPECT_FALSE(package.conforms(UTType::data()));
}

TEST(UTTypeTest, TheApplicationsMediaTypesConformAsDeclared)
{
    EXPECT_TRUE(UTType::mkv().conforms(UTType::video()));
    EXPECT_TRUE(UTType::m4a().conforms(UTType::mpeg4Audio()));
    EXPECT_EQ(UTType::m4a().preferredFilenameExtension(), "m4a");
    EXPECT_TRUE(UTType::mp4().conforms(UTType::mpeg4Movie()));
    EXPECT_EQ(UTType::mp4().preferredFilenameExtension(), "mp4");
}

TEST(UTTypeTest, ConformanceFollowsTheHierarchyUpwardOnly)
{
    EXPECT_TRUE(UTType::video().conforms(UTType::movie()));
    EXPECT_TRUE(UTType::movie().conforms(UTType::audiovisualContent()));
    EXPECT_TRUE(UTType::audio().conforms(UTType::data()));
    // The link runs one way: a video is a movie, but a movie need not be a video.
    EXPECT_FALSE(UTType::movie().conforms(UTType::video()));
    EXPECT_FALSE(UTType::audiovisualContent().conforms(UTType::audio()));
    EXPECT_TRUE(UTType::json().conforms(UTType::text()));
}

TEST(UTTypeTest, IdentifiersLookUpDeclaredAndDatabaseTypes)
{
    EXPECT_EQ(UTType::fromIdentifier("public.mpeg-4")->preferredMimeType(), "video/mp4");
    EXPECT_EQ(
        UTType::fromIdentifier("org.openxmlformats.wordprocessingml.document")->preferredFilenameExtension(), "docx");
    // A MIME name serves as an identifier too, as video/quicktime does in the table.
    EXPECT_TRUE(UTType::fromIdentifier("audio/mpeg")->conforms(UTType::audio()));
    EXPECT_FALSE(UTType::fromIdentifier("org.example.nothing"));
}

TEST(UTTypeTest, PanelsFilterOnTheExtensionsOfEveryConformingType)
{
    const QStringList audio = UTType::audio().conformingFilenameExtensions();
    EXPECT_TRUE(audio.contains("mp3"));
    EXPECT_TRUE(audio.contains("wav"));
    EXPECT_TRUE(audio.contains("m4a"));
    // mp4 conforms to movie, not audio, so it stays out although m4a is in.
    EXPECT_FALSE(audio.contains("mp4"));

    const QStringList video = UTType::video().conformingFilenameExtensions();
    EXPECT_TRUE(video.contains("mkv"));
    EXPECT_TRUE(video.contains("mp4"));
    EXPECT_FALSE(video.contains("mp3"));

    EXPECT_EQ(UTType::orvantaPackage().conformingFilenameExtensions(), QStringList({"ov"}));
}

} // namespace
